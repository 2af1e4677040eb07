#pragma once

#include <string>

// A multipart/form-data request body, built part by part in the order of the
// calls, with CR LF line ends and quoted names (a quote, CR and LF inside a
// name are percent-encoded).
namespace foundation {

class FormDataBody {
public:
    explicit FormDataBody(std::string boundary);

    void AddField(const std::string& name, const std::string& value);
    void AddFile(const std::string& name, const std::string& fileName,
                 const std::string& contentType, const std::string& content);
    // The body with its closing delimiter.
    std::string Finish() const;
    // "multipart/form-data; boundary=" + the boundary.
    std::string ContentType() const;

private:
    std::string boundary_;
    std::string body_;
};

// 24 random hex digits after dashes: unique for each request.
std::string NewBoundary();

} // namespace foundation

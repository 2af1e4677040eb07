#include "foundation/update/FormDataBody.h"

#include <random>

namespace foundation {

namespace {

std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += "%22";
        else if (c == '\r')
            quoted += "%0D";
        else if (c == '\n')
            quoted += "%0A";
        else
            quoted += c;
    }
    return quoted + "\"";
}

} // namespace

FormDataBody::FormDataBody(std::string boundary) : boundary_(std::move(boundary)) {}

void FormDataBody::AddField(const std::string& name, const std::string& value) {
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=" + Quoted(name) +
             "\r\n\r\n" + value + "\r\n";
}

void FormDataBody::AddFile(const std::string& name, const std::string& fileName,
                           const std::string& contentType, const std::string& content) {
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=" + Quoted(name) +
             "; filename=" + Quoted(fileName) + "\r\nContent-Type: " + contentType + "\r\n\r\n" +
             content + "\r\n";
}

std::string FormDataBody::Finish() const {
    return body_ + "--" + boundary_ + "--\r\n";
}

std::string FormDataBody::ContentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

std::string NewBoundary() {
    static const char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string boundary = "--------";
    for (int i = 0; i < 24; ++i)
        boundary += digits[random() % 16];
    return boundary;
}

} // namespace foundation

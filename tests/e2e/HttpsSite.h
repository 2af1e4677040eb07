#pragma once

#include "tests/netlayer/support/BackgroundProgram.h"

#include <memory>
#include <string>

namespace e2e {

// A self-signed certificate made for the test (for `certificateHost`), and
// an HTTPS server on 127.0.0.1 with it (https_server.py) that serves one
// small page on every path.
class HttpsSite {
public:
    HttpsSite(const std::string& folder, const std::string& certificateHost);
    int Port() const { return port_; }
    std::string Url(const std::string& host) const {
        return "https://" + host + ":" + std::to_string(port_) + "/";
    }

private:
    std::unique_ptr<netlayer_test::BackgroundProgram> server_;
    int port_ = 0;
};

// The text of the page the site serves.
inline constexpr const char* kSecurePage = "<p>Bezpieczna strona szkolna</p>";

} // namespace e2e

#include "tests/e2e/HttpsSite.h"

#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/RunProgram.h"

#include <stdexcept>
#include <vector>

namespace e2e {

HttpsSite::HttpsSite(const std::string& folder, const std::string& certificateHost) {
    std::string cert = folder + "/cert.pem";
    std::string key = folder + "/key.pem";
    auto made = netlayer_test::RunProgram(
        "/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                             "/CN=" + certificateHost, "-keyout", key, "-out", cert});
    if (made.exitCode != 0)
        throw std::runtime_error("openssl: " + made.errors);
    server_ = std::make_unique<netlayer_test::BackgroundProgram>(
        "/usr/bin/python3",
        std::vector<std::string>{testing_support::SourcePath("tests/e2e/https_server.py"), cert,
                                 key});
    if (!server_->WaitForLine("port "))
        throw std::runtime_error("the HTTPS server did not start");
    port_ = std::stoi(server_->Output().substr(server_->Output().find("port ") + 5));
}

} // namespace e2e

/*
 * Supplies the pieces the provider's tests build on. It provides a large server answer marked so
 * that any leak into a block page shows, and the table of send and receive call pairs. It also
 * runs the probe client with the provider preloaded and checks that a block page arrived whole.
 */
#include "tests/netlayer/support/Probe.h"

#include "tests/common/TestSandbox.h"

#include <gtest/gtest.h>
#include <regex>

namespace netlayer_test {

std::string ServerResponse() {
    std::string body = "<html><body>\n";
    // 800 paragraphs of about 33 bytes each give a body of roughly 28 KB, and Content-Length is
    // computed from the finished body.
    for (int i = 0; i < 800; ++i)
        body += "<p>" + kServerMarker + " line " + std::to_string(i) + "</p>\n";
    body += "</body></html>\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::ostream& operator<<(std::ostream& out, const ReceiveCase& c) {
    // Prints, for example, "send/recv/65536", which identifies the case in test output.
    return out << c.sendCall << "/" << c.receiveCall << "/" << c.buffer;
}

// Each pair names the calls the probe client uses; buffer sizes from 1 to 65536 bytes split the
// answer into receives in many different ways.
const std::vector<ReceiveCase> kReceiveCases = {
    {"send", "recv", 65536},     {"write", "read", 100},    {"writev", "readv", 4096},
    {"sendmsg", "recvmsg", 777}, {"sendto", "recvfrom", 1}, {"send", "waitall", 5000},
    {"send", "poll", 1000},      {"write", "ppoll", 3000},  {"send", "select", 512},
    {"send", "pselect", 65536},  {"send", "epoll", 2048},
};

ProgramRun RunProbe(const std::string& provider, const std::vector<std::string>& args) {
    // LD_PRELOAD is added to this process's environment for the child only.
    return RunProgram(testing_support::BuiltBinary("netlayer-probe-client"), args,
                      {{"LD_PRELOAD", provider}});
}

std::vector<std::string> ProbeArgs(const LoopbackServer& server, const ReceiveCase& c,
                                   const std::string& request) {
    // The order is the probe client's argument order: port, send call, receive call, buffer size,
    // request.
    return {std::to_string(server.Port()), c.sendCall, c.receiveCall, std::to_string(c.buffer),
            request};
}

void ExpectWholeBlockPage(const std::string& answer) {
    // rfind from position 0 only tests that the answer starts with this status line; on failure,
    // the first 200 bytes are shown.
    ASSERT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer.substr(0, 200);
    auto headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    std::smatch length;
    std::string head = answer.substr(0, headEnd);
    ASSERT_TRUE(std::regex_search(head, length, std::regex("Content-Length: ([0-9]+)")));
    // The body is what follows the four-byte blank line: a 150-byte answer whose head ends at 100
    // must announce 46.
    EXPECT_EQ(answer.size() - headEnd - 4, std::stoul(length[1]));
    EXPECT_EQ(answer.find(kServerMarker), std::string::npos);
}

} // namespace netlayer_test

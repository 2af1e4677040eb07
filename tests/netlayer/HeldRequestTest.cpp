// The provider's part in what the filter decides about a send: a request
// that comes in several sends is kept back until it is whole, a refused
// connection fails, and QUIC datagrams are refused.

#include "tests/common/TestSandbox.h"
#include "tests/netfilter/TlsTestHello.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using netlayer_test::ExpectWholeBlockPage;
using netlayer_test::FilterInstallation;
using netlayer_test::kGetRequest;
using netlayer_test::kHeadRequest;
using netlayer_test::LoopbackServer;
using netlayer_test::ProgramRun;
using netlayer_test::RunProgram;
using netlayer_test::ServerResponse;

ProgramRun RunClient(const FilterInstallation& installation, const std::vector<std::string>& args) {
    return RunProgram("/usr/bin/python3",
                      [&] {
                          std::vector<std::string> all{testing_support::SourcePath(
                              "tests/netlayer/support/socket_client.py")};
                          all.insert(all.end(), args.begin(), args.end());
                          return all;
                      }(),
                      {{"LD_PRELOAD", installation.Provider()}});
}

// Bytes as Python escapes, so that any byte survives the command line.
std::string Escaped(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        text += hex;
    }
    return text;
}

class HeldRequest : public ::testing::Test {
protected:
    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

// Nobody is logged in: every page request is blocked, which needs the
// whole head; until it is whole nothing reaches the server, and once it is
// blocked nothing does either.
TEST_F(HeldRequest, AnUnfinishedRequestIsDecidedWithItsLastPiece) {
    const std::string line = "GET /index.html HTTP/1.1\r\n";
    const std::string rest = kGetRequest.substr(line.size());
    ProgramRun run = RunClient(
        installation, {"tcp", std::to_string(server.Port()), Escaped(line), Escaped(rest)});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string expected = "sent " + std::to_string(line.size()) + ", out 0\nsent " +
                           std::to_string(rest.size()) + ", out 0\n--\n";
    ASSERT_EQ(run.output.substr(0, expected.size()), expected);
    ExpectWholeBlockPage(run.output.substr(expected.size()));
    auto requests = server.WaitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "");
}

TEST_F(HeldRequest, ARequestTheFilterDoesNotAnalyseGoesOutAtOnce) {
    const std::string line = "HEAD /index.html HTTP/1.1\r\n";
    const std::string rest = kHeadRequest.substr(line.size());
    ProgramRun run = RunClient(
        installation, {"tcp", std::to_string(server.Port()), Escaped(line), Escaped(rest)});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string expected =
        "sent " + std::to_string(line.size()) + ", out " + std::to_string(line.size()) + "\n";
    EXPECT_EQ(run.output.substr(0, expected.size()), expected);
    EXPECT_NE(run.output.find("--\n" + ServerResponse()), std::string::npos);
}

// With nobody logged in an HTTPS connection is refused: its ClientHello
// (here in two sends) never goes out and the send fails.
TEST_F(HeldRequest, ARefusedConnectionFailsItsSendAndSendsNothing) {
    std::string hello = netfilter::testing_support::ClientHello({"www.example.test", 16384, true});
    ProgramRun run =
        RunClient(installation, {"tcp", std::to_string(server.Port()), Escaped(hello.substr(0, 30)),
                                 Escaped(hello.substr(30))});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "sent 30, out 0\nerror ECONNRESET\n");
}

// A UDP socket of the test's own, to see a datagram arrive.
class UdpReceiver {
public:
    UdpReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~UdpReceiver() { ::close(fd_); }
    int Port() const { return port_; }
    bool DatagramCame() {
        pollfd wait{fd_, POLLIN, 0};
        return ::poll(&wait, 1, 10000) == 1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class Quic : public ::testing::TestWithParam<const char*> {
protected:
    FilterInstallation installation;
};

TEST_P(Quic, DatagramsToPort443AreRefusedOthersGo) {
    ProgramRun refused = RunClient(installation, {GetParam(), "443"});
    ASSERT_EQ(refused.exitCode, 0) << refused.errors;
    EXPECT_EQ(refused.output, "error ECONNREFUSED\n");
    UdpReceiver receiver;
    ProgramRun sent = RunClient(installation, {GetParam(), std::to_string(receiver.Port())});
    ASSERT_EQ(sent.exitCode, 0) << sent.errors;
    EXPECT_EQ(sent.output, "sent\n");
    EXPECT_TRUE(receiver.DatagramCame());
}

INSTANTIATE_TEST_SUITE_P(SendAndConnect, Quic, ::testing::Values("udp", "udpconnect"));

} // namespace

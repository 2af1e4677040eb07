// A program that starts another program while a page is coming in: the child
// it forks (Python's subprocess uses vfork) closes every descriptor before it
// runs the other program, in the parent's memory. The rest of the page must
// still go through the filter, and an epoll wait must still see what the
// provider holds of it.

#include "tests/e2e/PacedServer.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using e2e::PacedServer;
using e2e::ProtectedInstallation;
using e2e::pages::kSchoolHost;
namespace pages = e2e::pages;

// urllib reads the page's first bytes, runs a program, then reads the rest.
constexpr const char* kFetchAroundAProgram = R"(import subprocess, sys, urllib.request
request = urllib.request.Request(sys.argv[2], headers={"Host": sys.argv[1]})
with urllib.request.urlopen(request, timeout=600) as answer:
    first = answer.read(1)
    subprocess.run(["/bin/true"], check=True)
    sys.stdout.buffer.write(first + answer.read())
)";

// Reads a page 16 bytes at a time behind an epoll wait, running a program
// after the first piece, up to the end its length gives. The server sent the
// whole answer at once and keeps the connection open, so after the first
// read the rest is in the provider's hands only: a wait that asked the
// kernel alone would never end.
constexpr const char* kEpollReadAroundAProgram = R"py(import re, select, socket, subprocess, sys
host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
connection = socket.create_connection(("127.0.0.1", port))
connection.sendall(("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n").encode())
waiter = select.epoll()
waiter.register(connection.fileno(), select.EPOLLIN)
received = b""
ran = False
def whole():
    head, blank, body = received.partition(b"\r\n\r\n")
    length = re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)
    return blank and length and len(body) >= int(length.group(1))
while not whole():
    if not waiter.poll(20):
        sys.exit("no readiness after %d bytes" % len(received))
    piece = connection.recv(16)
    if not piece:
        break
    received += piece
    if not ran:
        subprocess.run(["/bin/true"], check=True)
        ran = True
sys.stdout.buffer.write(received)
)py";

TEST(ForkingClient, GetsTheRestOfAPageThroughTheFilter) {
    const std::string before = pages::Paragraphs("wstep", pages::kBeyondOneRead);
    const std::string hit = "<p>Tu pada slowo " + pages::kListedWord + ".</p>\n";
    const std::string body = before + hit;
    ProtectedInstallation installation;
    PacedServer server{{{"/pozniej.html", pages::Paced(pages::LengthHead(body), {before, hit})}}};

    auto run = installation.RunFiltered(
        "/usr/bin/python3", {"-c", kFetchAroundAProgram, kSchoolHost, server.Url("/pozniej.html")});

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output.find(pages::kListedWord), std::string::npos);
    pages::ExpectCutPage(run.output, body, installation.ExpectedPage("blockhtm.html", false));
}

TEST(ForkingClient, StillSeesWhatTheProviderHoldsInAnEpollWait) {
    const std::string body = pages::Paragraphs("czekanie", 4096);
    ProtectedInstallation installation;
    PacedServer server{{{"/czekanie.html", {pages::LengthHead(body) + body}}}};

    auto run = installation.RunFiltered("/usr/bin/python3",
                                        {"-c", kEpollReadAroundAProgram, kSchoolHost,
                                         std::to_string(server.Port()), "/czekanie.html"});

    ASSERT_EQ(run.exitCode, 0) << run.errors;
    auto bodyStart = run.output.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos) << run.output.substr(0, 200);
    EXPECT_EQ(run.output.substr(bodyStart + 4), body);
}

} // namespace

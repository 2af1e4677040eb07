#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// An installed filter library that cannot be loaded must not let pages
// through; with no filter library at all programs run unchanged.
namespace {

namespace fs = std::filesystem;
using netlayer_test::CopyFile;
using netlayer_test::FilterInstallation;
using netlayer_test::kGetRequest;
using netlayer_test::kServerMarker;
using netlayer_test::LoopbackServer;
using netlayer_test::ProgramRun;
using netlayer_test::ProviderWithoutFilter;
using netlayer_test::RunProgram;
using netlayer_test::ServerResponse;
using testing_support::BuiltBinary;

// The system journal's socket as a program in a private mount namespace sees
// it: /dev/log there is a link to a datagram socket of this test.
class JournalCapture {
public:
    explicit JournalCapture(const std::string& folder) : path_(folder + "/journal.sock") {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path_);
        ::chmod(path_.c_str(), 0666);
    }
    ~JournalCapture() { ::close(fd_); }

    // Runs `command` (a shell command line) with /dev replaced by a folder
    // holding null, urandom and the link log.
    ProgramRun Run(const std::string& command) const {
        std::string setup = "mount -t tmpfs tmpfs /dev && mknod -m 666 /dev/null c 1 3 && "
                            "mknod -m 666 /dev/urandom c 1 9 && ln -s " +
                            path_ + " /dev/log && ";
        return RunProgram("/usr/bin/unshare", {"--mount", "--", "/bin/sh", "-c", setup + command});
    }

    // The lines that arrived within timeoutMs (or until none came for a
    // moment after the first).
    std::vector<std::string> Lines(int timeoutMs = 2000) const {
        std::vector<std::string> lines;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{fd_, POLLIN, 0};
            int wantMs = lines.empty() ? static_cast<int>(std::max<long>(left.count(), 0)) : 200;
            if (::poll(&wait, 1, wantMs) <= 0)
                return lines;
            char buffer[4096];
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0)
                lines.emplace_back(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

struct Unloadable {
    const char* name;
    // Puts a filter library that cannot be attached in place.
    void (*install)(const std::string& library);
    const char* reason; // what dlerror says
};

std::ostream& operator<<(std::ostream& out, const Unloadable& c) {
    return out << c.name;
}

const Unloadable kUnloadable[] = {
    {"Damaged",
     [](const std::string& library) { testing_support::WriteFile(library, "not a library\n"); },
     "file too short"},
    {"MissingExport",
     [](const std::string& library) { CopyFile(BuiltBinary("libvnetf-partial.so"), library); },
     "WSPRecvCheck"},
};

class UnloadableFilter : public ::testing::TestWithParam<Unloadable> {
protected:
    UnloadableFilter() { GetParam().install(installation.Sandbox().InstallDir() + "libvnetf.so"); }

    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

// Every send of the request is refused, so the server never answers it; the
// reason goes to the journal once, however many connections try.
TEST_P(UnloadableFilter, RefusesRequestsAndSaysWhyOnce) {
    JournalCapture journal(installation.Sandbox().Root());
    ProgramRun run = journal.Run("exec env LD_PRELOAD=" + Quoted(installation.Provider()) + " " +
                                 Quoted(BuiltBinary("netlayer-probe-client")) + " " +
                                 std::to_string(server.Port()) + " send recv 4096 " +
                                 Quoted(kGetRequest) + " --threads 3");

    EXPECT_NE(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output.find(kServerMarker), std::string::npos);
    for (const auto& request : server.Requests())
        EXPECT_EQ(request, "") << "the request must not go out";
    auto lines = journal.Lines();
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_NE(lines[0].find(installation.Provider().substr(0, installation.Provider().rfind('/')) +
                            "/libvnetf.so"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(GetParam().reason), std::string::npos) << lines[0];
}

// Real curl, the same way.
TEST_P(UnloadableFilter, CurlGetsNoPage) {
    ProgramRun run =
        RunProgram("/usr/bin/curl",
                   {"-sS", "--max-time", "20",
                    "http://127.0.0.1:" + std::to_string(server.Port()) + "/index.html"},
                   {{"LD_PRELOAD", installation.Provider()}});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.output.find(kServerMarker), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Libraries, UnloadableFilter, ::testing::ValuesIn(kUnloadable),
                         ::testing::PrintToStringParamName());

// curl under a resource limit that leaves it enough to fetch a page, but not
// enough to load the filter library as well.
struct Limit {
    const char* name;
    const char* ulimit;
};

std::ostream& operator<<(std::ostream& out, const Limit& c) {
    return out << c.name;
}

class LimitedCurl : public ::testing::TestWithParam<Limit> {
protected:
    ProgramRun Curl(const std::string& provider) {
        std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/index.html";
        return RunProgram("/bin/sh", {"-c", std::string("ulimit ") + GetParam().ulimit +
                                                " && exec env LD_PRELOAD=" + Quoted(provider) +
                                                " /usr/bin/curl -sS --max-time 20 " + url});
    }

    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

TEST_P(LimitedCurl, GetsNoPageWhenTheFilterCannotLoad) {
    testing_support::TestSandbox elsewhere;
    ProgramRun alone = Curl(ProviderWithoutFilter(elsewhere.Root()));
    ASSERT_NE(alone.output.find(kServerMarker), std::string::npos)
        << "curl must manage under this limit without the filter: " << alone.errors;

    ProgramRun filtered = Curl(installation.Provider());
    EXPECT_EQ(filtered.output.find(kServerMarker), std::string::npos) << filtered.errors;
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitedCurl,
                         ::testing::Values(Limit{"Descriptors", "-n 10"},
                                           Limit{"Memory", "-v 20000"}),
                         ::testing::PrintToStringParamName());

// A child forked while another thread of its parent was inside the loader
// with the filter library finds the library half loaded: it can neither wait
// for a thread it does not have nor load the library over the loader's
// half-done work, so its requests are refused as when the library cannot be
// loaded.
TEST(ForkedWhileLoading, TheChildRefusesItsRequestsInsteadOfWaiting) {
    FilterInstallation installation;
    CopyFile(BuiltBinary("libvnetf-slow.so"), installation.Sandbox().InstallDir() + "libvnetf.so");

    ProgramRun run = RunProgram(BuiltBinary("netlayer-fork-probe"), {"load"},
                                {{"LD_PRELOAD", installation.Provider()}});

    EXPECT_EQ(run.exitCode, 0) << "1: the child hung, 3: its request went out. " << run.errors;
}

// No filter library installed: curl gets the page as it is.
TEST(NoFilterInstalled, CurlGetsThePageUnchanged) {
    testing_support::TestSandbox sandbox;
    LoopbackServer server(ServerResponse());
    ProgramRun run =
        RunProgram("/usr/bin/curl",
                   {"-sS", "--max-time", "20",
                    "http://127.0.0.1:" + std::to_string(server.Port()) + "/index.html"},
                   {{"LD_PRELOAD", ProviderWithoutFilter(sandbox.Root())}});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, ServerResponse().substr(ServerResponse().find("\r\n\r\n") + 4));
}

} // namespace

#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

// What the provider shows a program besides filtering: the C library's own
// checks, its exported symbols, and nothing left of a closed descriptor.
namespace {

using netlayer_test::FilterInstallation;
using netlayer_test::kGetRequest;
using netlayer_test::kHeadRequest;
using netlayer_test::LoopbackServer;
using netlayer_test::ProgramRun;
using netlayer_test::RunProgram;
using netlayer_test::ServerResponse;
using testing_support::BuiltBinary;
using testing_support::SourcePath;

std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    ::pclose(pipe);
    return output;
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// Every function the provider's sources define as a hook: the name before
// the parameter list of each line that begins with NETLAYER_HOOK.
std::set<std::string> HookNames() {
    std::set<std::string> names;
    const std::regex hook(R"(^NETLAYER_HOOK\s+[^(]*?(\w+)\s*\()");
    for (const auto& source : std::filesystem::directory_iterator(SourcePath("netlayer"))) {
        if (source.path().extension() != ".cpp")
            continue;
        std::ifstream in(source.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, match, hook))
                names.insert(match[1]);
    }
    return names;
}

TEST(ProviderExports, AreExactlyItsHooks) {
    std::string provider = BuiltBinary("libvnetlay.so");
    auto exported =
        Lines(CommandOutput("nm -D --defined-only " + provider + " | awk '{print $3}'"));
    auto hooks = HookNames();
    ASSERT_GT(hooks.size(), 20u);
    EXPECT_EQ(exported, hooks);
}

// A unique symbol ('u') binds in every program that has the same name; a
// C++ runtime symbol (mangled) would replace the program's own runtime's.
TEST(ProviderExports, HoldNoUniqueAndNoCxxSymbol) {
    std::string symbols = CommandOutput("nm -D --defined-only " + BuiltBinary("libvnetlay.so") +
                                        " | awk '{print $2, $3}'");
    for (const auto& line : Lines(symbols)) {
        EXPECT_NE(line.rfind("u ", 0), 0u) << line;
        EXPECT_EQ(line.find(" _Z"), std::string::npos) << line;
    }
}

struct FortifiedCase {
    const char* call;
    const char* chkFunction; // what the fortified build calls instead
    const char* tooMuch;     // more than the 8-byte buffer (or 1-entry array) holds
    const char* fitting;
};

std::ostream& operator<<(std::ostream& out, const FortifiedCase& c) {
    return out << c.call;
}

class FortifiedCalls : public ::testing::TestWithParam<FortifiedCase> {
protected:
    ProgramRun Run(const std::string& provider, const char* amount) {
        std::vector<std::pair<std::string, std::string>> environment;
        if (!provider.empty())
            environment.emplace_back("LD_PRELOAD", provider);
        return RunProgram(BuiltBinary("netlayer-checks-client"),
                          {GetParam().call, std::to_string(server.Port()), amount, kHeadRequest},
                          environment);
    }

    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

// Reading 16 bytes into an 8-byte buffer ends the program in the C library's
// check, with the provider as without it; a fitting read still works.
TEST_P(FortifiedCalls, KeepTheCLibrarysCheck) {
    std::string imports =
        CommandOutput("nm -D --undefined-only " + BuiltBinary("netlayer-checks-client"));
    ASSERT_NE(imports.find(GetParam().chkFunction), std::string::npos)
        << "the client is not fortified";

    for (const std::string& provider : {std::string(), installation.Provider()}) {
        ProgramRun overflow = Run(provider, GetParam().tooMuch);
        EXPECT_EQ(overflow.exitCode, 128 + SIGABRT) << provider << "\n" << overflow.errors;
        EXPECT_NE(overflow.errors.find("buffer overflow detected"), std::string::npos) << provider;
        EXPECT_EQ(overflow.output, "") << provider;

        ProgramRun fitting = Run(provider, GetParam().fitting);
        EXPECT_EQ(fitting.exitCode, 0) << provider << "\n" << fitting.errors;
        EXPECT_FALSE(fitting.output.empty()) << provider;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FortifiedCalls,
                         ::testing::Values(FortifiedCase{"read", "__read_chk", "16", "8"},
                                           FortifiedCase{"recv", "__recv_chk", "16", "8"},
                                           FortifiedCase{"recvfrom", "__recvfrom_chk", "16", "8"},
                                           FortifiedCase{"poll", "__poll_chk", "2", "1"},
                                           FortifiedCase{"ppoll", "__ppoll_chk", "2", "1"}),
                         ::testing::PrintToStringParamName());

// A socket with a block page due is closed by close_range or closefrom while
// it is registered with an epoll instance; the next socket gets its number.
// The kernel forgot the registration: the provider must not report an event
// for the new socket under the old one's.
class ClosedRange : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosedRange, LeavesNoContextBehind) {
    FilterInstallation installation;
    LoopbackServer server(ServerResponse());
    ProgramRun run = RunProgram(BuiltBinary("netlayer-checks-client"),
                                {GetParam(), std::to_string(server.Port()), kGetRequest},
                                {{"LD_PRELOAD", installation.Provider()}});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "0\n");
}

INSTANTIATE_TEST_SUITE_P(Calls, ClosedRange, ::testing::Values("close_range", "closefrom"));

} // namespace

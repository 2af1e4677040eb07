// Which programs the provider filters: those of a desktop session's user.
// Root's and the system accounts' programs outside any session (daemons, the
// package manager's download helpers) are left alone; a child's programs are
// filtered whatever their environment says.
#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/FilterInstallation.h"
#include "tests/netlayer/support/Probe.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using netlayer_test::FilterInstallation;
using netlayer_test::kGetRequest;
using netlayer_test::kServerMarker;
using netlayer_test::LoopbackServer;
using netlayer_test::ProgramRun;
using netlayer_test::RunProgram;
using netlayer_test::ServerResponse;

using Environment = std::vector<std::pair<std::string, std::string>>;

const Environment kNoSession{{"VIGILOR_SESSION", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

struct Who {
    const char* name;
    int uid; // the program's real uid
    Environment environment;
    bool filtered;
};

void PrintTo(const Who& who, std::ostream* out) {
    *out << who.name;
}

// The sandbox's session (VIGILOR_SESSION) is where the test agent runs.
const Who kWho[] = {
    {"RootOutsideAnySession", 0, kNoSession, false},
    {"SystemAccountOutsideAnySession", 1, kNoSession, false},
    {"RootInTheSession", 0, {}, true},
    {"ChildInTheSession", 65534, {}, true},
    {"ChildWithoutSessionVariables", 65534, kNoSession, true},
};

class Programs : public ::testing::TestWithParam<Who> {
protected:
    FilterInstallation installation;
    LoopbackServer server{ServerResponse()};
};

TEST_P(Programs, AreFilteredOnlyInASession) {
    const Who& who = GetParam();
    Environment environment = who.environment;
    environment.emplace_back("LD_PRELOAD", installation.Provider());
    std::string uid = std::to_string(who.uid);
    ProgramRun run =
        RunProgram("/usr/bin/setpriv",
                   {"--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                    testing_support::BuiltBinary("netlayer-probe-client"),
                    std::to_string(server.Port()), "send", "recv", "4096", kGetRequest},
                   environment);
    if (who.filtered) {
        EXPECT_EQ(run.output.find(kServerMarker), std::string::npos) << run.errors;
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, ServerResponse());
    }
}

INSTANTIATE_TEST_SUITE_P(Who, Programs, ::testing::ValuesIn(kWho),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Start of the console to its first idle moment, against a minimal Qt
// Widgets program that opens one window, in the same run.
//   console_start_benchmark [runs]
// Both programs end at their first idle moment, so each figure is the time
// from spawning the process to its exit (teardown included), under the
// offscreen platform. The console runs from a sandboxed installation with
// the shipped database and the installation's settings (its splash, the
// data module's create and destroy events), alternating with the
// yardstick; medians are printed.
#include "foundation/core/Settings.h"
#include "platform/process/Process.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/TestSandbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const platform::EnvironmentAdditions kOffscreen{{"QT_QPA_PLATFORM", "offscreen"}};

double RunOnce(const std::string& Program) {
    const auto start = std::chrono::steady_clock::now();
    const auto pid = platform::StartProgram(Program, {}, kOffscreen);
    if (!pid || platform::WaitForProgram(*pid, 60000) != 0) {
        std::fprintf(stderr, "%s did not run to its end\n", Program.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    testing_support::TestSandbox sandbox;
    const std::string console = sandbox.InstallDir() + "vigilor";
    std::filesystem::create_directories(sandbox.InstallDir() + "DB");
    std::filesystem::copy_file(testing_support::BuiltBinary("vigilor"), console);
    std::filesystem::copy_file(std::string(VIGILOR_SHIPPED_DB) + "/vigilor.db",
                               sandbox.InstallDir() + "DB/vigilor.db");
    platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                     testing_support::SourcePath("data/settings/Secrets.ini"));
    foundation::TSettings settings(sandbox.InstallDir() + foundation::kSettingsFileName);
    settings.Record.FFirstStart = false;
    settings.Save();
    const std::string yardstick = testing_support::BuiltBinary("qt_minimal_window");

    RunOnce(console); // warm the caches of both before counting
    RunOnce(yardstick);
    std::vector<double> consoleTimes;
    std::vector<double> yardstickTimes;
    for (int i = 0; i < runs; ++i) {
        consoleTimes.push_back(RunOnce(console));
        yardstickTimes.push_back(RunOnce(yardstick));
    }
    const double consoleMs = Median(consoleTimes);
    const double yardstickMs = Median(yardstickTimes);
    std::printf("runs: %d\nconsole start to first idle: %.1f ms (median)\n"
                "minimal Qt window to first idle: %.1f ms (median)\nratio: %.2f\n",
                runs, consoleMs, yardstickMs, consoleMs / yardstickMs);
    return 0;
}

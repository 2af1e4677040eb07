/*
 * Helpers for the browser tests: locating Chromium, and running a browser load again once when
 * Chromium's network service crashed. The first run's error text decides whether such a crash
 * happened. If so, the crash reports in the folder decide what follows: a report with a frame in
 * ourFrame keeps the first run, with the crash places put ahead of its errors. Otherwise the crash
 * is logged and a second load's result is returned unchanged.
 */
#include "tests/e2e/BrowserRuns.h"

#include "tests/e2e/CrashReports.h"

#include <filesystem>
#include <iostream>

namespace e2e {
namespace {

bool NetworkServiceCrashed(const netlayer_test::ProgramRun& run) {
    return run.errors.find("Network service crashed") != std::string::npos;
}

// Joins the reports as "crashed at X, called from Y; crashed at Z"; the called-from part appears
// only when ourFrame is set.
std::string Described(const std::vector<RecordedCrash>& crashes) {
    if (crashes.empty())
        return "no crash report was written";
    std::string text;
    for (const RecordedCrash& crash : crashes)
        text += (text.empty() ? "crashed at " : "; crashed at ") + crash.place +
                (crash.ourFrame.empty() ? "" : ", called from " + crash.ourFrame);
    return text;
}

bool InOurLibraries(const std::vector<RecordedCrash>& crashes) {
    for (const RecordedCrash& crash : crashes)
        if (!crash.ourFrame.empty())
            return true;
    return false;
}

} // namespace

// Checks the two paths in this order and returns null when neither exists.
const char* ChromiumProgram() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (std::filesystem::exists(path))
            return path;
    return nullptr;
}

netlayer_test::ProgramRun
LoadAgainAfterNetworkServiceCrash(const std::string& folder,
                                  const std::function<netlayer_test::ProgramRun()>& load) {
    netlayer_test::ProgramRun first = load();
    if (!NetworkServiceCrashed(first))
        return first;
    const std::vector<RecordedCrash> crashes = RecordedCrashes(folder);
    if (InOurLibraries(crashes)) {
        first.errors = Described(crashes) + "\n" + first.errors;
        return first;
    }
    std::cerr << "Chromium's network service crashed (" << Described(crashes)
              << "); loading again. The first run's output:\n"
              << first.errors << std::endl;
    // Only one retry: a second crash is returned as it is.
    return load();
}

} // namespace e2e

#include "tests/common/RecordingProgram.h"

#include <filesystem>
#include <fstream>

namespace testing_support {

namespace {

std::string PlaceScript(const std::string& Path, const std::string& Body) {
    std::ofstream(Path) << "#!/bin/sh\n" << Body;
    namespace fs = std::filesystem;
    fs::permissions(Path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return Path + ".args";
}

} // namespace

std::string PlaceRecordingProgram(const std::string& Path) {
    const std::string record = "'" + Path + ".args'";
    return PlaceScript(Path, "{ cat " + record + " 2>/dev/null; echo \"$@\"; } > " + record +
                                 ".part && mv " + record + ".part " + record + "\n");
}

std::string PlaceArgumentRecorder(const std::string& Path, int ExitCode) {
    const std::string record = "'" + Path + ".args'";
    return PlaceScript(Path, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record +
                                 ".part && mv " + record + ".part " + record + "\nexit " +
                                 std::to_string(ExitCode) + "\n");
}

} // namespace testing_support

#pragma once

#include <string>

namespace testing_support {

// Places an executable stand-in at Path that records each call as one line
// of its arguments (joined by blanks; an empty line for none) in the file it
// returns. A call's line is appended whole (written aside, then renamed),
// so a reader never sees half of it.
std::string PlaceRecordingProgram(const std::string& Path);

// Places an executable stand-in at Path that writes the arguments of its
// last call, one per line, to the file it returns (written aside, then
// renamed), and exits with ExitCode: for programs that take arguments with
// blanks.
std::string PlaceArgumentRecorder(const std::string& Path, int ExitCode);

} // namespace testing_support

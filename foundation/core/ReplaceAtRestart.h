#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace foundation {

// A failed system call, named after the operation, with its error code.
class Win32Error : public std::runtime_error {
public:
    Win32Error(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Throws Win32Error for errno: "Błąd Win32. Funkcja: <Operation> Kod: <code>.\n<text>",
// or "A Win32 API function failed" when errno is 0.
[[noreturn]] void RaiseWin32Error(const std::string& Operation);

// Creates a new, empty file "<Prefix>XXXXXX" in Folder and returns its name.
std::string MakeTempFileName(const std::string& Folder, const std::string& Prefix);

// Replaces Target by Source at the next start of the service (an empty Target
// deletes Source then). A Source on another file system than Target's folder
// is first copied next to Target. Throws Win32Error on failure.
void RestartReplace(std::string Source, const std::string& Target);

// The other family's form: the entry goes into the [rename] section of
// WindowsDir + "/WININIT.INI" (target "NUL" deletes the source).
void RestartReplaceWinInit(const std::string& Source, const std::string& Target,
                           const std::string& WindowsDir);

// The pending list that RestartReplace writes and the service applies.
std::string PendingReplaceListPath();

struct PendingReplacement {
    std::string source;
    std::string target; // empty: the source is deleted
};

// The entries waiting for the next start, in the order they were scheduled.
std::vector<PendingReplacement> ReadPendingReplacements();

struct AppliedReplacement {
    PendingReplacement entry;
    bool done = false;
    std::string error; // why it was not done
};

// Applies the pending list in order (each move is one rename: done or not at
// all), empties it and returns what happened to each entry. For the service,
// before anything else at its start.
std::vector<AppliedReplacement> ApplyPendingReplacements();

} // namespace foundation

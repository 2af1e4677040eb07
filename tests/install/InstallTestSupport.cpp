/*
 * Helpers for the install tests: InstallWithCMake runs `cmake --install` on the build tree into a
 * DESTDIR root, and the rest read back what landed there. Registry values come through the built
 * vigilor-reg tool pointed at that root, file metadata comes from lstat, and settings come from
 * Key=Value lines in text files. ShippedValue and ListedWord read the source tree's data files
 * instead of the install, giving the defaults and sample data the tests compare against.
 */
#include "tests/install/InstallTestSupport.h"

#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/RunProgram.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace install_test {

// Fixed at compile time by the VIGILOR_BUILD_DIR definition.
std::string BuildDir() {
    return VIGILOR_BUILD_DIR;
}

// Empty, "/" and relative roots are refused before cmake runs; a nonzero exit throws with cmake's
// stdout and stderr joined into the message.
void InstallWithCMake(const std::string& root) {
    // Without a root of its own the install would register the filter for
    // every program of this machine.
    if (root.empty() || root == "/" || root.front() != '/')
        throw std::invalid_argument("no sandbox root to install into: \"" + root + "\"");
    auto run = netlayer_test::RunProgram("/usr/bin/cmake", {"--install", BuildDir()},
                                         {{"DESTDIR", root}}, 240);
    if (run.exitCode != 0)
        throw std::runtime_error("cmake --install failed:\n" + run.output + run.errors);
}

std::optional<std::string> RegistryValue(const std::string& root, const std::string& key,
                                         const std::string& name) {
    // vigilor-reg gets the sandbox root through VIGILOR_ROOT; any nonzero exit, such as for an
    // absent value, becomes nullopt.
    auto run = netlayer_test::RunProgram(testing_support::BuiltBinary("vigilor-reg"),
                                         {"get", "HKLM", key, name}, {{"VIGILOR_ROOT", root}});
    if (run.exitCode != 0)
        return std::nullopt;
    std::string value = run.output;
    // Only one trailing newline is dropped: an output of "abc\n" gives "abc".
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// A path lstat cannot read returns the default PathInfo with exists false.
PathInfo Inspect(const std::string& path) {
    PathInfo info;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return info;
    info.exists = true;
    info.directory = S_ISDIR(st.st_mode);
    info.symlink = S_ISLNK(st.st_mode);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
    // value compares directly with 0755.
    info.mode = st.st_mode & 07777;
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    if (info.symlink) {
        char target[4096];
        // readlink writes no terminating NUL, so only the returned length is copied.
        ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length > 0)
            info.linkTarget.assign(target, static_cast<std::size_t>(length));
    }
    return info;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    // getline strips each newline; an empty or unreadable file gives no lines, and a last line
    // without a newline still counts.
    std::istringstream text(testing_support::ReadFile(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::optional<std::string> KeyValue(const std::string& path, const std::string& key) {
    // rfind at position 0 is a prefix test, and the '=' keeps "ExecStart=" from matching the key
    // "Exec"; the first matching line wins.
    for (const std::string& line : Lines(path))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return std::nullopt;
}

// An empty value counts as absent and throws, so callers always get text.
std::string ShippedValue(const std::string& file, const std::string& name) {
    std::string value =
        KeyValue(testing_support::SourcePath("data/settings/" + file), name).value_or("");
    if (value.empty())
        throw std::runtime_error("data/settings/" + file + " holds no " + name);
    return value;
}

// Returns the first tab-separated entry whose word is over three letters, all lowercase a to z,
// with category "P" and an empty third field; comment and blank lines are skipped.
std::string ListedWord() {
    for (const std::string& line : Lines(testing_support::SourcePath("data/db/word.txt"))) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string word, category, rest;
        std::getline(fields, word, '\t');
        std::getline(fields, category, '\t');
        std::getline(fields, rest, '\t');
        bool ascii = std::all_of(word.begin(), word.end(),
                                 [](unsigned char c) { return c >= 'a' && c <= 'z'; });
        if (category == "P" && rest.empty() && ascii && word.size() > 3)
            return word;
    }
    throw std::runtime_error("data/db/word.txt holds no plain listed word");
}

} // namespace install_test

#include "platform/process/SessionUserStart.h"

#include "platform/process/ChildEnvironment.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kUserEnvironmentLimit = 64 * 1024;
constexpr std::size_t kStandardInputLimit = 4096; // a pipe takes it whole without a reader

const char* const kLanguageVariables[] = {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"};

bool IsDesktopVariable(const std::string& name) {
    return std::find_if(std::begin(kDesktopVariables), std::end(kDesktopVariables),
                        [&](const char* known) { return name == known; }) !=
           std::end(kDesktopVariables);
}

std::string UidLine(uid_t uid) {
    return "uid=" + std::to_string(uid);
}

// Everything the started process needs, made before the fork: after it only
// calls that are safe in the child of a threaded process remain.
struct Prepared {
    std::vector<std::string> argStrings, envStrings;
    std::vector<char*> argv, envp;
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string home = "/";
    std::string folder;
    std::vector<std::pair<std::string, const std::string*>> files; // path, content
    const std::string* standardInput = nullptr;
    int descriptorLimit = 1024;
};

// The user's account: ids, groups, home, name and shell. False without one.
bool ReadAccount(uid_t uid, Prepared& prepared, EnvironmentAdditions& identity) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    prepared.uid = uid;
    prepared.gid = entry.pw_gid;
    int count = 64;
    prepared.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, prepared.groups.data(), &count) < 0) {
        prepared.groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(entry.pw_name, entry.pw_gid, prepared.groups.data(), &count);
    }
    prepared.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    prepared.home = entry.pw_dir && *entry.pw_dir ? entry.pw_dir : "/";
    identity = {{"HOME", prepared.home},
                {"USER", entry.pw_name},
                {"LOGNAME", entry.pw_name},
                {"SHELL", entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh"},
                {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
    return true;
}

// Root's own variables stay root's: the user's program gets its account,
// its desktop and the language, nothing else of this process.
std::vector<std::string> UserEnvironment(const EnvironmentAdditions& identity) {
    std::vector<std::string> env;
    for (const auto& [name, value] : identity)
        env.push_back(name + "=" + value);
    // Where this system's own tree lies (a test's sandbox; unset on a real
    // machine).
    if (const char* value = ::getenv(kSystemRootVariable))
        env.push_back(std::string(kSystemRootVariable) + "=" + value);
    for (const char* name : kLanguageVariables)
        if (const char* value = ::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    for (const auto& [name, value] : ReadUserEnvironment(SessionPrivateDir(), SessionUid()))
        env.push_back(name + "=" + value);
    return env;
}

std::vector<std::string> OwnEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry)
        env.emplace_back(*entry);
    return env;
}

void ReportAndExit(int report, int error) {
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

bool BecomeUser(const Prepared& prepared) {
    return ::setgroups(prepared.groups.size(), prepared.groups.data()) == 0 &&
           ::setgid(prepared.gid) == 0 && ::setuid(prepared.uid) == 0 &&
           (prepared.uid == 0 || ::setuid(0) != 0);
}

bool WriteHandedFiles(const Prepared& prepared) {
    if (prepared.files.empty())
        return true;
    if (::mkdir(prepared.folder.c_str(), 0700) != 0)
        return false;
    for (const auto& [path, content] : prepared.files) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0 && WriteFully(fd, content->data(), content->size());
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

// The standard input the program reads: the given text, or nothing.
int StandardInput(const Prepared& prepared) {
    int input[2];
    if (::pipe(input) != 0)
        return -1;
    if (prepared.standardInput)
        (void)!WriteFully(input[1], prepared.standardInput->data(), prepared.standardInput->size());
    ::close(input[1]);
    return input[0];
}

// The first child: takes the user's rights, hands the files over and starts
// the program in a second child of its own, then ends at once. The program is
// then nobody's child here, and its exec is reported on `report`.
[[noreturn]] void RunIntermediate(const Prepared& prepared, int report) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    if (prepared.switchUser && !BecomeUser(prepared))
        ReportAndExit(report, errno ? errno : EPERM);
    if (!WriteHandedFiles(prepared))
        ReportAndExit(report, errno ? errno : EIO);
    int input = StandardInput(prepared);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0)
        ReportAndExit(report, errno);
    pid_t program = ::fork();
    if (program < 0)
        ReportAndExit(report, errno);
    if (program == 0) {
        for (int sig = 1; sig < NSIG; ++sig)
            ::signal(sig, SIG_DFL);
        // Nothing root holds open (a database, a socket) reaches the program.
        if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < prepared.descriptorLimit; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (::chdir(prepared.home.c_str()) != 0)
            (void)!::chdir("/");
        ::execve(prepared.argv[0], prepared.argv.data(), prepared.envp.data());
        ReportAndExit(report, errno);
    }
    ::_exit(0);
}

} // namespace

bool WriteUserEnvironment(const std::string& folder, uid_t uid,
                          const EnvironmentAdditions& variables) {
    std::string text = UidLine(uid) + "\n";
    for (const auto& [name, value] : variables)
        if (IsDesktopVariable(name) && value.find('\n') == std::string::npos)
            text += name + "=" + value + "\n";
    return WritePrivateFile(folder + kUserEnvironmentFile, text);
}

bool WritePrivateFile(const std::string& path, const std::string& text) {
    std::string staged = path + ".new";
    ::unlink(staged.c_str());
    Descriptor fd(
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.Get() >= 0 && WriteFully(fd.Get(), text.data(), text.size()) &&
           ::rename(staged.c_str(), path.c_str()) == 0;
}

EnvironmentAdditions ReadUserEnvironment(const std::string& folder, uid_t uid) {
    Descriptor fd(::open((folder + kUserEnvironmentFile).c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    std::string text;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & 077) != 0 || !ReadToEnd(fd.Get(), text, kUserEnvironmentLimit))
        return {};
    EnvironmentAdditions variables;
    std::size_t start = 0;
    bool forUid = false;
    while (start < text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!forUid) {
            if (line != UidLine(uid))
                return {};
            forUid = true;
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals != std::string::npos && IsDesktopVariable(line.substr(0, equals)))
            variables.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return variables;
}

std::optional<HandedFile> HandedCopyOf(const std::string& path, std::size_t limit) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    HandedFile copy{path.substr(path.find_last_of('/') + 1), {}};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || copy.name.empty() ||
        !ReadToEnd(fd.Get(), copy.content, limit))
        return std::nullopt;
    return copy;
}

std::string NewHandOverFolder() {
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/vigilor-%08x%08x", random(), random());
    return name;
}

bool StartAsSessionUser(const std::string& program, const std::vector<std::string>& args,
                        const SessionUserStart& extras, const std::string& handOverFolder) {
    if (program.empty() || program.front() != '/' ||
        extras.standardInput.size() > kStandardInputLimit ||
        (!extras.files.empty() && handOverFolder.empty()))
        return false;
    Prepared prepared;
    prepared.argStrings = {program};
    prepared.argStrings.insert(prepared.argStrings.end(), args.begin(), args.end());
    prepared.switchUser = ::geteuid() == 0;
    if (prepared.switchUser) {
        EnvironmentAdditions identity;
        if (!ReadAccount(SessionUid(), prepared, identity))
            return false;
        prepared.envStrings = UserEnvironment(identity);
    } else {
        prepared.envStrings = OwnEnvironment();
    }
    prepared.folder = handOverFolder;
    for (const HandedFile& file : extras.files) {
        if (file.name.empty() || file.name.find('/') != std::string::npos)
            return false;
        prepared.files.emplace_back(handOverFolder + "/" + file.name, &file.content);
    }
    if (!extras.standardInput.empty())
        prepared.standardInput = &extras.standardInput;
    prepared.descriptorLimit = static_cast<int>(std::max(::sysconf(_SC_OPEN_MAX), 1024L));
    prepared.argv = ExecPointers(prepared.argStrings);
    prepared.envp = ExecPointers(prepared.envStrings);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    pid_t intermediate = ::fork();
    if (intermediate == 0)
        RunIntermediate(prepared, report[1]);
    ::close(report[1]);
    Descriptor reading(report[0]);
    if (intermediate < 0)
        return false;
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe ends when the program has replaced itself (or failed to).
    int error = 0;
    return !ReadFully(reading.Get(), &error, sizeof error) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace platform

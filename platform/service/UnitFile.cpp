#include "platform/service/UnitFile.h"

#include "platform/process/Process.h"
#include "platform/service/ServiceControl.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::service {
namespace {

constexpr const char* kUnitFolder = "/etc/systemd/system";
// Where packages put their units, after the administrator's folder in
// systemd's order.
constexpr const char* kPackageUnitFolders[] = {"/lib/systemd/system", "/usr/lib/systemd/system"};

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

bool FailWithErrno() {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
}

// Writes beside the target and renames, so a unit is never seen half written.
bool WriteAtomically(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp" + std::to_string(::getpid());
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        return false;
    bool written = WriteFully(fd.Get(), text.data(), text.size()) &&
                   ::fchmod(fd.Get(), 0644) == 0 && ::fsync(fd.Get()) == 0;
    int error = errno;
    fd.Reset(-1);
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    error = written ? errno : error;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
}

void ReloadServiceManager() {
    if (!SystemdManagesServices())
        return;
    std::string systemctl = FindTool("systemctl");
    if (systemctl.empty())
        return;
    if (std::optional<pid_t> pid = StartProgram(systemctl, {"daemon-reload"}))
        WaitForProgram(*pid, 30000);
}

} // namespace

bool SystemdManagesServices() {
    struct stat st {};
    return SystemRoot().empty() && ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UnitName(const std::string& serviceName) {
    return Lower(serviceName) + ".service";
}

std::string UnitFilePath(const std::string& serviceName) {
    return SystemPath(std::string(kUnitFolder) + "/" + UnitName(serviceName));
}

std::string InstalledUnitPath(const std::string& serviceName) {
    std::string administrators = UnitFilePath(serviceName);
    struct stat st {};
    if (::lstat(administrators.c_str(), &st) == 0)
        return IsRegularFile(administrators) ? administrators : std::string();
    for (const char* folder : kPackageUnitFolders) {
        std::string path = SystemPath(std::string(folder) + "/" + UnitName(serviceName));
        if (IsRegularFile(path))
            return path;
    }
    return {};
}

std::string UnitFileText(const ServiceDefinition& definition, const std::string& program) {
    std::string text = "[Unit]\nDescription=" + definition.description +
                       "\n\n[Service]\nType=simple\nExecStart=" + program + "\n";
    if (!SystemRoot().empty())
        text += std::string("Environment=") + kSystemRootVariable + "=" + SystemRoot() + "\n";
    text += "KillMode=process\n";
    return text;
}

std::optional<UnitFile> ParseUnitFile(const std::string& text) {
    UnitFile unit;
    for (const std::string& line : SplitLines(text)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (key == "Description")
            unit.description = value;
        else if (key == "ExecStart")
            unit.command = SplitAtBlanks(value);
        else if (key == "Environment" && value.find('=') != std::string::npos)
            unit.environment.emplace_back(value.substr(0, value.find('=')),
                                          value.substr(value.find('=') + 1));
    }
    if (unit.command.empty())
        return std::nullopt;
    return unit;
}

std::optional<UnitFile> ReadUnitFile(const std::string& serviceName) {
    std::string path = InstalledUnitPath(serviceName);
    if (path.empty())
        return std::nullopt;
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text)
        return std::nullopt;
    return ParseUnitFile(*text);
}

bool InstallService(const ServiceDefinition& definition, const std::string& program) {
    std::string path = UnitFilePath(definition.name);
    if (!InstalledUnitPath(definition.name).empty()) {
        SetLastError(ERROR_SERVICE_EXISTS);
        return false;
    }
    if (!MakeDirectories(SystemPath(kUnitFolder), 0755))
        return FailWithErrno();
    if (!WriteAtomically(path, UnitFileText(definition, program)))
        return FailWithErrno();
    ReloadServiceManager();
    return true;
}

bool UninstallService(const std::string& serviceName) {
    std::string path = InstalledUnitPath(serviceName);
    if (path.empty()) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
    if (path != UnitFilePath(serviceName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (::unlink(path.c_str()) != 0)
        return FailWithErrno();
    ReloadServiceManager();
    return true;
}

} // namespace platform::service

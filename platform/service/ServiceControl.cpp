#include "platform/service/ServiceControl.h"

#include "platform/process/Process.h"
#include "platform/sysroot/SystemRoot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::service {
namespace {

thread_local std::int32_t lastError = 0;

bool Fail(std::int32_t error) {
    lastError = error;
    return false;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = ::recv(fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t LittleEndian(std::uint32_t value) {
    std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    std::uint32_t raw;
    std::memcpy(&raw, bytes, 4);
    return raw;
}

// One request over the control socket: nullopt when no service answers.
std::optional<std::uint32_t> Request(std::uint32_t code) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = ControlSocketPath();
    if (path.size() >= sizeof address.sun_path) {
        ::close(fd);
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::optional<std::uint32_t> status;
    std::uint32_t wire = LittleEndian(code);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        WriteAll(fd, &wire, sizeof wire) && ReadAll(fd, &wire, sizeof wire))
        status = LittleEndian(wire);
    ::close(fd);
    return status;
}

// The program of the unit's "ExecStart=" line, split at blanks.
std::vector<std::string> ExecStart(const std::string& unitFile) {
    std::ifstream unit(unitFile);
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("ExecStart=", 0) != 0)
            continue;
        std::vector<std::string> words;
        std::size_t pos = std::strlen("ExecStart=");
        while (pos < line.size()) {
            std::size_t end = line.find(' ', pos);
            if (end == std::string::npos)
                end = line.size();
            if (end > pos)
                words.push_back(line.substr(pos, end - pos));
            pos = end + 1;
        }
        return words;
    }
    return {};
}

} // namespace

std::int32_t GetLastError() {
    return lastError;
}

std::optional<std::string> ErrorMessage(std::int32_t code) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_SERVICE_CONTROL:
        return "The requested control is not valid for this service.";
    case ERROR_SERVICE_REQUEST_TIMEOUT:
        return "The service did not respond to the start or control request in a timely fashion.";
    case ERROR_SERVICE_ALREADY_RUNNING:
        return "An instance of the service is already running.";
    case ERROR_SERVICE_DOES_NOT_EXIST:
        return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
        return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE:
        return "The service has not been started.";
    default:
        return std::nullopt;
    }
}

std::string UnitFilePath(const std::string& serviceName) {
    return SystemPath("/etc/systemd/system/" + Lower(serviceName) + ".service");
}

std::string ControlSocketPath() {
    return SystemPath("/run/vigilor/service.sock");
}

std::optional<ServiceManager> OpenSCManager() {
    return ServiceManager();
}

std::optional<ServiceHandle> ServiceManager::OpenService(const std::string& name) const {
    struct stat st {};
    if (::stat(UnitFilePath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        lastError = ERROR_SERVICE_DOES_NOT_EXIST;
        return std::nullopt;
    }
    return ServiceHandle(name);
}

bool ServiceHandle::QueryStatus() {
    std::optional<std::uint32_t> status = Request(SERVICE_CONTROL_INTERROGATE);
    state_ = status && *status == 0 ? ServiceState::Running : ServiceState::Stopped;
    return true;
}

bool ServiceHandle::Start() {
    if (QueryStatus() && state_ == ServiceState::Running)
        return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    if (!IsAdministrator())
        return Fail(ERROR_ACCESS_DENIED);
    std::vector<std::string> command = ExecStart(UnitFilePath(name_));
    if (command.empty())
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    std::string program = command.front();
    command.erase(command.begin());
    if (!StartProgram(program, command))
        return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    state_ = ServiceState::StartPending;
    return true;
}

bool ServiceHandle::Control(std::uint32_t code) {
    std::optional<std::uint32_t> status = Request(code);
    if (!status)
        return Fail(ERROR_SERVICE_NOT_ACTIVE);
    if (*status != 0)
        return Fail(static_cast<std::int32_t>(*status));
    return true;
}

} // namespace platform::service

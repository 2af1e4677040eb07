#include "platform/service/ServiceControl.h"

#include "platform/process/Process.h"
#include "platform/service/ControlProtocol.h"
#include "platform/service/UnitFile.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>

namespace platform::service {
namespace {

thread_local std::int32_t lastError = 0;

constexpr int kSystemctlWaitMs = 90000;

bool Fail(std::int32_t error) {
    lastError = error;
    return false;
}

bool StartThroughSystemd(const std::string& name) {
    std::string systemctl = FindTool("systemctl");
    std::optional<pid_t> pid =
        systemctl.empty() ? std::nullopt : StartProgram(systemctl, {"start", UnitName(name)});
    if (!pid)
        return Fail(ERROR_FILE_NOT_FOUND);
    std::optional<int> code = WaitForProgram(*pid, kSystemctlWaitMs);
    if (!code)
        return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    return *code == 0 || Fail(ERROR_FUNCTION_FAILED);
}

bool StartDirectly(const std::string& name) {
    std::optional<UnitFile> unit = ReadUnitFile(name);
    if (!unit)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    std::vector<std::string> args(unit->command.begin() + 1, unit->command.end());
    if (!StartProgram(unit->command.front(), args, unit->environment))
        return Fail(ERROR_FILE_NOT_FOUND);
    return true;
}

} // namespace

std::int32_t GetLastError() {
    return lastError;
}

void SetLastError(std::int32_t error) {
    lastError = error;
}

std::int32_t Win32ErrorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case ENOSPC:
        return ERROR_DISK_FULL;
    default:
        return ERROR_FUNCTION_FAILED;
    }
}

std::optional<std::string> ErrorMessage(std::int32_t code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_DISK_FULL:
        return "There is not enough space on the disk.";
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
    case ERROR_SERVICE_EXISTS:
        return "The specified service already exists.";
    case ERROR_FUNCTION_FAILED:
        return "Function failed during execution.";
    default:
        return std::nullopt;
    }
}

std::string ControlSocketPath() {
    return SystemPath("/run/vigilor/service.sock");
}

std::optional<ServiceManager> OpenSCManager() {
    return ServiceManager();
}

std::optional<ServiceHandle> ServiceManager::OpenService(const std::string& name) const {
    if (InstalledUnitPath(name).empty()) {
        lastError = ERROR_SERVICE_DOES_NOT_EXIST;
        return std::nullopt;
    }
    return ServiceHandle(name);
}

bool ServiceHandle::QueryStatus() {
    std::optional<std::uint32_t> status = SendControlCode(SERVICE_CONTROL_INTERROGATE);
    state_ = status && *status == 0 ? ServiceState::Running : ServiceState::Stopped;
    return true;
}

bool ServiceHandle::Start() {
    if (QueryStatus() && state_ == ServiceState::Running)
        return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    if (!IsAdministrator())
        return Fail(ERROR_ACCESS_DENIED);
    if (!(SystemdManagesServices() ? StartThroughSystemd(name_) : StartDirectly(name_)))
        return false;
    state_ = ServiceState::StartPending;
    return true;
}

bool ServiceHandle::Control(std::uint32_t code) {
    std::optional<std::uint32_t> status = SendControlCode(code);
    if (!status)
        return Fail(ERROR_SERVICE_NOT_ACTIVE);
    if (*status != 0)
        return Fail(static_cast<std::int32_t>(*status));
    return true;
}

} // namespace platform::service

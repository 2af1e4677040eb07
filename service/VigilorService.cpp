#include "service/VigilorService.h"

#include "foundation/core/InstallPath.h"
#include "foundation/core/ReplaceAtRestart.h"
#include "platform/process/Process.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/UnitFile.h"
#include "platform/sysroot/AsciiText.h"
#include "service/ServiceErrors.h"
#include "service/StartInSession.h"

#include <cstring>
#include <unistd.h>

namespace service {
namespace {

namespace svc = platform::service;

constexpr int kExitInstallFailed = 1;
constexpr int kExitUninstallFailed = 2;

bool IsSwitch(const std::string& arg, const char* name) {
    return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') &&
           platform::SameTextAscii(std::string_view(arg).substr(1), name);
}

void ReportServiceError(const std::string& call) {
    std::int32_t error = svc::GetLastError();
    Win32ErrorText(call, error, svc::ErrorMessage(error).value_or(""));
}

void LogReplacement(const foundation::AppliedReplacement& applied) {
    const auto& entry = applied.entry;
    std::string what = entry.target.empty() ? "delete " + entry.source
                                            : "replace " + entry.target + " by " + entry.source;
    ServiceLog(applied.done ? what + ": done" : what + ": not done: " + applied.error);
}

// Files that could not be replaced while in use wait for this moment.
void ApplyReplacementsAtStart() {
    try {
        for (const auto& applied : foundation::ApplyPendingReplacements())
            LogReplacement(applied);
    } catch (const std::exception& error) {
        ServiceLog(std::string("pending replacements not applied: ") + error.what());
    }
}

std::string RequesterText(const svc::ControlRequest& request) {
    return "control code " + std::to_string(request.code) + " from uid " +
           std::to_string(request.uid) + " (pid " + std::to_string(request.pid) + ")";
}

} // namespace

int TVigilor::ServiceExecute() {
    ApplyReplacementsAtStart();
    // A service started by a program rather than by systemd leaves that
    // program's session.
    ::setsid();
    foundation::InstallDir();
    std::optional<svc::DispatcherFailure> failure = svc::RunServiceDispatcher(
        [this](const svc::ControlRequest& request) { ServiceControlHandler(request); });
    if (!failure)
        return 0;
    Win32ErrorText(failure->call, failure->error, std::strerror(failure->error));
    return 1;
}

void TVigilor::ServiceControlHandler(const svc::ControlRequest& request) {
    // One failed start must not end the service for every later request.
    try {
        StartRequestedProgram(request);
    } catch (const std::exception& error) {
        ServiceFatalBox(error.what());
    }
}

void TVigilor::StartRequestedProgram(const svc::ControlRequest& request) {
    std::uint32_t first = foundation::kProgramControlBase;
    if (request.code < first || request.code >= first + foundation::ProgramTable.size()) {
        ServiceLog(RequesterText(request) + ": no program");
        return;
    }
    std::string folder = foundation::InstallDir();
    // A relative folder would make root run whatever PATH or the current
    // folder holds under that name.
    if (folder.empty() || folder.front() != '/') {
        ServiceLog(RequesterText(request) + ": no install folder recorded, nothing started");
        return;
    }
    std::string CommandLine = folder + foundation::ProgramTable[request.code - first];
    ServiceLog(RequesterText(request) + ": starting " + CommandLine);
    bool started =
        StartInSession(CommandLine, {{kRunFromServiceEntry, "True"}}, request.pid, request.uid);
    ServiceLog(CommandLine + (started ? ": started" : ": not started"));
}

int TVigilor::ServiceInstall(const std::string& program) {
    if (svc::InstallService({foundation::kServiceName, kServiceDescription}, program))
        return 0;
    ReportServiceError("CreateService");
    return kExitInstallFailed;
}

int TVigilor::ServiceUninstall() {
    if (svc::UninstallService(foundation::kServiceName))
        return 0;
    ReportServiceError("DeleteService");
    return kExitUninstallFailed;
}

int RunVigilorService(const std::vector<std::string>& args) {
    TVigilor service;
    for (const std::string& arg : args) {
        if (IsSwitch(arg, "install"))
            return service.ServiceInstall(platform::ProgramPath());
        if (IsSwitch(arg, "uninstall"))
            return service.ServiceUninstall();
    }
    return service.ServiceExecute();
}

} // namespace service

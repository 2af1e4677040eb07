#include "foundation/core/AdminRights.h"

#include "foundation/core/InstallPath.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/service/ServiceControl.h"
#include "platform/sysinfo/SystemInfo.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace foundation {
namespace {

namespace svc = platform::service;

constexpr auto kServiceStartWait = std::chrono::milliseconds(2000);

void ServiceBox(const std::string& text) {
    platform::MessageBox(text, kServiceErrorCaption, platform::MB_SERVICE_NOTIFICATION);
}

void MissingRightsBox() {
    ServiceBox("Program: " + platform::ProgramPath() +
               "Błąd krytyczny. Proszę ponownie zainstalować Vigilora !" +
               "Brak uprawnień systemowych");
}

void ServiceStartFailureBox(std::int32_t error) {
    ServiceBox(
        "Program: " + platform::ProgramPath() +
        "\nBłąd krytyczny - nie można uruchomić serwisu systemowego Vigilora" +
        "\nJeśli problem się powtórzy przeinstaluj program lub skontaktuj się z producentem" +
        "\n" + ServiceErrorText(error));
}

bool RunFromService() {
    const char* value = std::getenv(kRunFromServiceVariable);
    return value && std::string(value) == "True";
}

// A stopped service is started and given time to come up; one that is
// starting already counts as running.
bool EnsureServiceRunning(svc::ServiceHandle& service) {
    if (service.State() == svc::ServiceState::Running)
        return true;
    if (!service.Start() && svc::GetLastError() != svc::ERROR_SERVICE_ALREADY_RUNNING) {
        ServiceStartFailureBox(svc::GetLastError());
        return false;
    }
    std::this_thread::sleep_for(kServiceStartWait);
    return true;
}

} // namespace

bool CheckIsAdminRights() {
    try {
        if (!platform::IsNTFamily() || platform::IsAdministrator())
            return true;
        if (!RunFromService()) {
            StartServiceRequest();
            return false;
        }
        MissingRightsBox();
        return false;
    } catch (const std::exception& error) {
        platform::MessageBox(error.what(), "Vigilor - Błąd (UCommon.CheckIsAdminRights)",
                             platform::MB_SERVICE_NOTIFICATION);
        return true;
    }
}

bool StartServiceRequest() {
    auto manager = svc::OpenSCManager();
    if (!manager)
        return false;
    auto service = manager->OpenService(kServiceName);
    if (!service) {
        ServiceErrorBox("OpenService");
        return false;
    }
    if (!service->QueryStatus()) {
        ServiceErrorBox("QueryService");
        return false;
    }
    if (!EnsureServiceRunning(*service))
        return false;
    std::optional<int> index = ProgramIndex(platform::ProgramFileName());
    if (!index)
        return false;
    if (!service->Control(kProgramControlBase + *index)) {
        ServiceErrorBox("ControlService");
        return false;
    }
    return true;
}

std::string ServiceErrorText(std::int32_t Code) {
    std::optional<std::string> text = svc::ErrorMessage(Code);
    if (!text)
        return "Błąd systemowy " + std::to_string(Code);
    return "(" + std::to_string(Code) + ") " + *text;
}

void ServiceErrorBox(const std::string& Operation) {
    ServiceBox("Program: " + platform::ProgramPath() +
               "\nBłąd krytyczny. Jeśli problem się powtórzy przeinstaluj program" +
               "\nlub skontaktuj się z producentem Vigilora!" + "\n" + Operation + ":" + "\n" +
               ServiceErrorText(svc::GetLastError()));
}

} // namespace foundation

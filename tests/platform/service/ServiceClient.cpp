#include "tests/platform/service/ServiceClient.h"

#include "platform/service/ControlProtocol.h"
#include "platform/service/ServiceControl.h"

#include <chrono>
#include <thread>

namespace service_test {

namespace svc = platform::service;

bool WaitUntilAnswering() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!svc::SendControlCode(svc::SERVICE_CONTROL_INTERROGATE)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int ControlService(unsigned code) {
    auto service = svc::OpenSCManager()->OpenService("Vigilor");
    if (!service)
        return svc::GetLastError();
    return service->Control(code) ? 0 : svc::GetLastError();
}

} // namespace service_test

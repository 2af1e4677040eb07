#pragma once

#include "platform/service/ServiceDispatcher.h"

#include <string>
#include <vector>

// The system service "Vigilor": it starts the system's programs again, with
// its own rights, in the session of a program that asked for it.
namespace service {

inline constexpr const char* kServiceDescription =
    "Serwis systemowy programu Vigilor dziecka w Internecie";
inline constexpr const char* kRunFromServiceEntry = "RunFromService";

class TVigilor {
public:
    // Runs the service until it is stopped; the process's exit code.
    int ServiceExecute();
    // Codes 160 to 164 start the program of that index in ProgramTable.
    void ServiceControlHandler(const platform::service::ControlRequest& request);
    // Write or remove the unit: 0 on success, 1 for a failed installation,
    // 2 for a failed removal.
    int ServiceInstall(const std::string& program);
    int ServiceUninstall();

private:
    void StartRequestedProgram(const platform::service::ControlRequest& request);
};

// The program's main routine: "/install" or "/uninstall" (also with "-", in
// any case) or, without a switch, the service itself.
int RunVigilorService(const std::vector<std::string>& args);

} // namespace service

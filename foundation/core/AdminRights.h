#pragma once

#include <cstdint>
#include <string>

// The start-up rights check and the request that has the system service
// start this program again with administrator rights.
namespace foundation {

inline constexpr const char* kRunFromServiceVariable = "RunFromService";
inline constexpr const char* kServiceErrorCaption = "Vigilor - Błąd obsługi serwisu systemowego";

// True when the program may go on: it has administrator rights (or the
// system is not of the NT family). Without rights it asks the service to
// start it again (unless "RunFromService" is exactly "True", when it shows the
// missing-rights box) and returns false: the program must end at once.
// Reports every failure in a box; never raises.
bool CheckIsAdminRights();

// Asks the service "Vigilor" to start this program (control code 160 + its
// index in ProgramTable), starting the service first when it is stopped.
// True when the control code was delivered.
bool StartServiceRequest();

// "(<code>) <system text>", or "Błąd systemowy <code>" when the system has no
// text for the code.
std::string ServiceErrorText(std::int32_t Code);

// Reports a failed service call with the last service error.
void ServiceErrorBox(const std::string& Operation);

} // namespace foundation

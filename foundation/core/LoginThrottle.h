#pragma once

#include <ctime>

// Failed logins slow the next ones down, at the console's parent login and
// at the agent's login dialog alike. The count of failures in a row and the
// time of the last one are kept in a root-only registry key, for the whole
// installation: no user but root can read or reset them, and neither a new
// dialog, another program nor another user's name starts the count again.
namespace foundation {

inline constexpr const char* kLoginThrottleKey = "\\SOFTWARE\\Quillmoor\\Vigilor1\\LoginThrottle";
inline constexpr const char* kLoginThrottleText =
    "Zbyt wiele nieudanych prób logowania. Spróbuj ponownie za %1 s.";

// How long the next try waits after this many failures in a row: the first
// three are free, then 15 s doubling with each failure up to 15 minutes, so
// at most four tries an hour go through after a dozen failures.
long LoginDelayAfter(int failures);

// Seconds before the next try may be checked; 0 when it may be now.
long SecondsBeforeNextLogin(std::time_t now);

// Records a checked try: a failure adds one to the count, a success clears
// it.
void RecordLoginTry(bool succeeded, std::time_t now);

} // namespace foundation

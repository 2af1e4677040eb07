#pragma once

#include <ctime>

// The machine's own time zone, as root's programs have it: the zone file
// /etc/localtime under the system root, never a TZ variable of the process
// (a child's program chooses its environment, and with it the hour).
namespace platform {

// Seconds east of UTC at the moment. UTC when the file is missing or is no
// zone file; beyond the file's last transition the zone's last offset.
long MachineUtcOffset(std::time_t moment);

// The calendar time of the moment in the machine's zone (tm_gmtoff and
// tm_isdst are set, tm_zone is not).
std::tm MachineLocalTime(std::time_t moment);

} // namespace platform

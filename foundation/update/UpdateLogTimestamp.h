#pragma once

#include <string>

namespace foundation {

// The time stamp of an "update.log" line, the short date and time of the
// Polish locale: "2026-12-14 10:05:31". The updater and the agent write the
// same file.
std::string UpdateLogTimestamp();

} // namespace foundation

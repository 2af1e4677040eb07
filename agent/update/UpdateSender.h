#pragma once

#include "agent/update/UpdateHost.h"

#include <string>

namespace agent {

// Command 18: writes the parent's not yet sent addresses into
// UpdatesDir + "update.snd" (removed again when there is none) and returns
// "dbver=" + the last version row's num in Windows-1250, cut to 255 bytes,
// for FParam1. Waits for the database and holds DatabaseLock; nothing is
// caught.
std::string PrepareUpdateSend(const UpdateHost& host);

// Command 19, after the installation: marks every userurl row as sent.
void MarkUserUrlSent(const UpdateHost& host);

} // namespace agent

#pragma once

#include "platform/ipc/WindowMessages.h"

namespace ipc_test {

// A raw connection to a window's socket, as a sender makes it; -1 when none.
int ConnectTo(platform::ipc::HWND window);

} // namespace ipc_test

#pragma once

namespace platform::ipc::detail {

// Counts the forks this process came out of. State made under one
// generation (sockets, connections, pidfds) belongs to the parent once the
// number changes. Cheaper than asking getpid() on every message.
unsigned ForkGeneration();

} // namespace platform::ipc::detail

/*
 * Counts forks with a child-side pthread_atfork hook, registered once on first call; callers
 * compare the returned number to spot a forked child.
 */
#include "platform/ipc/ForkGeneration.h"

#include <atomic>
#include <mutex>
#include <pthread.h>

namespace platform::ipc::detail {
namespace {

std::atomic<unsigned> forksSeen{0};

} // namespace

unsigned ForkGeneration() {
    static std::once_flag registered;
    // The hook runs only in the child after each fork, so the count in the parent never moves.
    std::call_once(registered,
                   [] { ::pthread_atfork(nullptr, nullptr, [] { forksSeen.fetch_add(1); }); });
    return forksSeen.load(std::memory_order_relaxed);
}

} // namespace platform::ipc::detail

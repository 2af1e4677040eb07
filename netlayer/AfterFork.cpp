#include "netlayer/AfterFork.h"

#include "netlayer/Readiness.h"
#include "netlayer/SocketTable.h"

#include <atomic>
#include <pthread.h>
#include <sys/single_threaded.h>

namespace netlayer {
namespace {

std::atomic<bool> forkingWithThreads{false};
std::atomic<bool> freeingHeld{false};

void BeforeFork() {
    forkingWithThreads.store(!__libc_single_threaded, std::memory_order_relaxed);
}

// Nothing is allocated here either.
void InChild() {
    ResetTableAfterFork();
    ResetEpollAfterFork();
    freeingHeld.store(forkingWithThreads.load(std::memory_order_relaxed),
                      std::memory_order_relaxed);
}

__attribute__((constructor)) void RegisterForkHandlers() {
    ::pthread_atfork(&BeforeFork, nullptr, &InChild);
}

} // namespace

bool FreeingHeld() {
    return freeingHeld.load(std::memory_order_relaxed);
}

} // namespace netlayer

#include "netlayer/AfterFork.h"

#include "netlayer/FilterLibrary.h"
#include "netlayer/Readiness.h"
#include "netlayer/SocketTable.h"

#include <atomic>
#include <pthread.h>
#include <sys/single_threaded.h>
#include <unistd.h>

namespace netlayer {
namespace {

std::atomic<bool> forkingWithThreads{false};
std::atomic<bool> freeingHeld{false};
// The process the tables belong to; a vfork child runs no fork handler.
std::atomic<pid_t> tablesPid{0};

void BeforeFork() {
    forkingWithThreads.store(!__libc_single_threaded, std::memory_order_relaxed);
}

// Nothing is allocated here either.
void InChild() {
    ResetTableAfterFork();
    ResetEpollAfterFork();
    ResetLoadAfterFork();
    freeingHeld.store(forkingWithThreads.load(std::memory_order_relaxed),
                      std::memory_order_relaxed);
    tablesPid.store(::getpid(), std::memory_order_relaxed);
}

__attribute__((constructor)) void RegisterForkHandlers() {
    tablesPid.store(::getpid(), std::memory_order_relaxed);
    ::pthread_atfork(&BeforeFork, nullptr, &InChild);
}

} // namespace

bool FreeingHeld() {
    return freeingHeld.load(std::memory_order_relaxed);
}

bool InParentsMemory() {
    return ::getpid() != tablesPid.load(std::memory_order_relaxed);
}

} // namespace netlayer

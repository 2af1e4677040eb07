// netlayer-fork-probe: a program with an allocator of its own, as some
// browsers have, that forks while another of its threads holds the
// allocator's lock. The child holds that lock for ever, so anything that
// allocates or frees in the child hangs there; the child only closes or
// moves a descriptor and ends, as a child does before exec.
//
//   netlayer-fork-probe unused   the child closes a number no table has met
//   netlayer-fork-probe epoll    the child closes a pipe that the parent
//                                registered with an epoll instance
//   netlayer-fork-probe dup2     the child moves a pipe to another number
//
// Exit code 0 when the child ended, 1 when it hung (it is then killed), 2
// when it failed or on a wrong command line.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <sched.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

pthread_mutex_t heapLock = PTHREAD_MUTEX_INITIALIZER;

template <typename Allocate> auto Locked(Allocate allocate) {
    pthread_mutex_lock(&heapLock);
    auto result = allocate();
    pthread_mutex_unlock(&heapLock);
    return result;
}

// A number far above the program's descriptors, that no table has met yet.
constexpr int kUnusedDescriptor = 100000;
constexpr int kMovedTo = 50;
constexpr int kWaitSteps = 1000; // of 10 ms

enum Stage { kStarting, kHeld, kLetGo };
std::atomic<Stage> stage{kStarting};

void* HoldTheHeap(void*) {
    pthread_mutex_lock(&heapLock);
    stage = kHeld;
    while (stage.load() != kLetGo)
        sched_yield();
    pthread_mutex_unlock(&heapLock);
    return nullptr;
}

int WaitForChild(pid_t child) {
    for (int step = 0; step < kWaitSteps; ++step) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 2;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 1;
}

} // namespace

extern "C" void* malloc(std::size_t size) {
    return Locked([&] { return __libc_malloc(size); });
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    return Locked([&] { return __libc_calloc(count, size); });
}

extern "C" void* realloc(void* block, std::size_t size) {
    return Locked([&] { return __libc_realloc(block, size); });
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    return Locked([&] { return __libc_memalign(alignment, size); });
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    *block = memalign(alignment, size);
    return *block ? 0 : ENOMEM;
}

extern "C" void free(void* block) {
    Locked([&] {
        __libc_free(block);
        return 0;
    });
}

bool RegisterWithEpoll(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    int epoll = epoll_create1(0);
    return epoll >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

// What the child does: close a descriptor, or move it to kMovedTo.
struct ChildWork {
    int descriptor = -1;
    bool move = false;
};

// False on a wrong command line or a failure.
bool Prepare(std::string_view mode, ChildWork& work) {
    if (mode == "unused") {
        work.descriptor = kUnusedDescriptor;
        return true;
    }
    int pipeFds[2];
    if ((mode != "epoll" && mode != "dup2") || pipe(pipeFds) != 0)
        return false;
    work.descriptor = pipeFds[0];
    work.move = mode == "dup2";
    return work.move || RegisterWithEpoll(pipeFds[0]);
}

int main(int argc, char** argv) {
    ChildWork work;
    if (argc != 2 || !Prepare(argv[1], work))
        return 2;
    close(-1); // the C library's close is looked up before the fork
    pthread_t holder;
    if (pthread_create(&holder, nullptr, HoldTheHeap, nullptr) != 0)
        return 2;
    while (stage.load() != kHeld)
        sched_yield();
    pid_t child = fork();
    if (child == 0) {
        if (work.move)
            dup2(work.descriptor, kMovedTo);
        else
            close(work.descriptor);
        _exit(0);
    }
    stage = kLetGo;
    pthread_join(holder, nullptr);
    return child < 0 ? 2 : WaitForChild(child);
}

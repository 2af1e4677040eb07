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
//
//   netlayer-fork-probe load     forks while another thread is inside the
//                                provider's load of the filter library (the
//                                one of SlowFilter.cpp, which waits to be let
//                                go); the child then sends on a TCP socket of
//                                its own, as a child that does not exec may
//
// Exit code 0 when the child's send was refused, 3 when it went out, 1 when
// the child hung, 2 on a failure.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/socket.h>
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
            return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 1;
}

// 127.0.0.1 at port (in network order; 0: any free port).
sockaddr_in Loopback(in_port_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = port;
    return address;
}

// A listening socket on 127.0.0.1; port gets its number.
int Listener(in_port_t& port) {
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = address.sin_port;
    return fd;
}

// A connected TCP socket's send of one byte: its result, errno in error.
ssize_t SendOneByte(in_port_t port, int& error) {
    sockaddr_in address = Loopback(port);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        return -1;
    }
    ssize_t sent = send(fd, "x", 1, MSG_NOSIGNAL);
    error = errno;
    return sent;
}

in_port_t listenerPort = 0;

void* FirstSend(void*) {
    int ignored = 0;
    SendOneByte(listenerPort, ignored);
    return nullptr;
}

int ForkWhileLoading() {
    int loading[2], go[2];
    char byte = 0;
    if (pipe(loading) != 0 || pipe(go) != 0 || Listener(listenerPort) < 0)
        return 2;
    setenv("SLOW_FILTER_LOADING_FD", std::to_string(loading[1]).c_str(), 1);
    setenv("SLOW_FILTER_GO_FD", std::to_string(go[0]).c_str(), 1);
    // The provider looks the C library's calls up at their first use, which
    // waits for the loader: the ones this thread makes below are used before.
    poll(nullptr, 0, 0);
    if (read(-1, &byte, 0) == 0 || write(-1, &byte, 0) == 0)
        return 2;
    pthread_t sender;
    pollfd inLoader{loading[0], POLLIN, 0};
    if (pthread_create(&sender, nullptr, FirstSend, nullptr) != 0 ||
        poll(&inLoader, 1, kWaitSteps * 10) != 1 || read(loading[0], &byte, 1) != 1)
        return 2;
    pid_t child = fork();
    if (child == 0) {
        int error = 0;
        ssize_t sent = SendOneByte(listenerPort, error);
        _exit(sent == 1 ? 3 : error == EACCES ? 0 : 2);
    }
    int result = child < 0 ? 2 : WaitForChild(child);
    if (write(go[1], "G", 1) != 1)
        return 2;
    pthread_join(sender, nullptr);
    return result;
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

namespace {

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

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "load")
        return ForkWhileLoading();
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

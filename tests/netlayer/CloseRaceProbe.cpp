// netlayer-close-race-probe: a TCP client that tests run under LD_PRELOAD.
// One thread closes a socket whose close blocks after the kernel freed its
// number (SO_LINGER over bytes its peer does not read); meanwhile the main
// thread gets that number for a new connection and sends the request on it.
// Then the peer reads, the close ends, and the connection's answer, read to
// its end, is written to stdout.
//
//   netlayer-close-race-probe <port> <request> <how>
//
// <how>: close, close_range or fclose. Exit code 0 once the end of data was
// seen, 1 on a failed call, 2 on a wrong command line.

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSmallBuffer = 4096;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Connect(int fd, int port) {
    sockaddr_in address = Loopback(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A connected pair whose first end holds bytes its peer has not taken, and
// whose close waits for them to go: [closing, peer]; -1s on failure.
std::pair<int, int> LingeringPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    int small = kSmallBuffer;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {-1, -1};
    int closing = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(closing, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    if (!Connect(closing, ntohs(address.sin_port)))
        return {-1, -1};
    int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // The filler is no request: the raw system call keeps it from the filter.
    std::vector<char> filler(kSmallBuffer, '\0');
    while (::syscall(SYS_sendto, closing, filler.data(), filler.size(), MSG_DONTWAIT, nullptr, 0) >
           0) {
    }
    linger lingering{1, 60};
    ::setsockopt(closing, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering);
    return {closing, peer};
}

void Close(int fd, const std::string& how) {
    if (how == "close")
        ::close(fd);
    else if (how == "close_range")
        ::close_range(static_cast<unsigned>(fd), static_cast<unsigned>(fd), 0);
    else
        std::fclose(::fdopen(fd, "w"));
}

// A new TCP socket under `number`, once the closing thread's close freed
// it. Lower free numbers come first: they are held open meanwhile.
int SocketUnder(int number) {
    std::vector<int> lower;
    int fd = -1;
    while ((fd = ::socket(AF_INET, SOCK_STREAM, 0)) != number) {
        if (fd < 0)
            break;
        if (fd < number) {
            lower.push_back(fd);
        } else {
            ::close(fd);
            sched_yield();
        }
    }
    for (int held : lower)
        ::close(held);
    return fd;
}

bool ReadToEnd(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return got == 0;
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const int port = std::atoi(argv[1]);
    const std::string request = argv[2];
    const std::string how = argv[3];
    if (how != "close" && how != "close_range" && how != "fclose")
        return 2;
    auto [closing, peer] = LingeringPair();
    if (closing < 0 || peer < 0)
        return 1;
    std::thread closer([&] { Close(closing, how); });
    int fd = SocketUnder(closing);
    bool sent = fd >= 0 && Connect(fd, port) &&
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(request.size());
    // The peer takes the bytes: the close sends its end and returns.
    std::string drained;
    bool drainedAll = ReadToEnd(peer, drained);
    closer.join();
    std::string answer;
    if (!sent || !drainedAll || !ReadToEnd(fd, answer))
        return 1;
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return 0;
}

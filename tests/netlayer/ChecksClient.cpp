// netlayer-checks-client: built with _FORTIFY_SOURCE=2, run under LD_PRELOAD
// to show that the provider keeps the C library's checks and forgets what
// a program closed.
//
//   netlayer-checks-client <read|recv|recvfrom> <port> <length> <request>
//       sends the request, then receives <length> bytes into an 8-byte buffer
//       with the fortified call; writes what it got
//   netlayer-checks-client <poll|ppoll> <port> <count> <request>
//       sends the request, then waits with the fortified call on <count>
//       entries of a one-entry array
//   netlayer-checks-client <close_range|closefrom> <port> <request>
//       a socket registered with an epoll instance sends the request and is
//       closed by the call; a new socket gets its number and sends the request
//       too, unregistered; writes how many events epoll then reports (0: none)
//
// Exit code 0 when the calls returned, 1 on a failed call, 2 on a wrong
// command line; a failed check ends the program with SIGABRT.

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

int Request(int port, const std::string& request) {
    int fd = Connect(port);
    if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0)
        return -1;
    return fd;
}

int Receive(const std::string& call, int fd, std::size_t length) {
    char buffer[8];
    ssize_t got = -1;
    if (call == "read")
        got = ::read(fd, buffer, length);
    else if (call == "recv")
        got = ::recv(fd, buffer, length, 0);
    else if (call == "recvfrom")
        got = ::recvfrom(fd, buffer, length, 0, nullptr, nullptr);
    if (got < 0)
        return 1;
    std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
    return 0;
}

int Wait(const std::string& call, int fd, nfds_t count) {
    pollfd entries[1] = {{fd, POLLIN, 0}};
    timespec second{1, 0};
    int ready =
        call == "poll" ? ::poll(entries, count, 1000) : ::ppoll(entries, count, &second, nullptr);
    std::printf("%d\n", ready);
    return ready < 0 ? 1 : 0;
}

int ClosedWhileRegistered(const std::string& call, int port, const std::string& request) {
    int epoll = ::epoll_create1(0);
    int first = Request(port, request);
    if (epoll < 0 || first < 0)
        return 1;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 111;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, first, &event) != 0)
        return 1;
    if (call == "close_range") {
        if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(first), 0) != 0)
            return 1;
    } else {
        ::closefrom(first);
    }
    int second = Request(port, request);
    if (second != first)
        return 1;
    epoll_event events[4];
    std::printf("%d\n", ::epoll_wait(epoll, events, 4, 0));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    std::string call = argv[1];
    int port = std::atoi(argv[2]);
    if (argc == 4 && (call == "close_range" || call == "closefrom"))
        return ClosedWhileRegistered(call, port, argv[3]);
    if (argc != 5)
        return 2;
    unsigned long amount = std::strtoul(argv[3], nullptr, 10);
    int fd = Request(port, argv[4]);
    if (fd < 0)
        return 1;
    if (call == "poll" || call == "ppoll")
        return Wait(call, fd, amount);
    return Receive(call, fd, amount);
}

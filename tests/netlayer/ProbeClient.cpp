// netlayer-probe-client: a small TCP client that tests run under LD_PRELOAD.
// It sends one request with the chosen call, receives the answer with the
// chosen call until the end of data and writes it to stdout.
//
//   netlayer-probe-client <port> <send call> <receive call> <buffer size> <request>
//       [--threads N]   N connections at once, answers written one after another
//       [--peek N]      first peek at N bytes; written before the answer as
//                       "<peeked bytes>\n--\n"
//       [--dup 1]       receive on a duplicate of the descriptor the request
//                       went out on (the original closed)
//       [--after-pair 1] first a Unix socket pair is used and closed: the
//                       connection gets its first number
//   netlayer-probe-client unix <request>
//       the request sent over a Unix socket pair and read back on the other end
//   netlayer-probe-client reuse <port> <request> <file> <how>
//       one exchange read to its end, then the socket's number given to <file>
//       and read with read(); writes the file's bytes. <how>: fclose (a stream
//       over the socket closed inside the C library, the file opened anew),
//       close (the same with close), dup2 (the file put onto the number),
//       freopen (the stream over the socket reopened on the file), fork (as
//       fclose, in a child forked after the exchange)
//
// Receive calls: recv read readv recvmsg recvfrom waitall poll ppoll select
// pselect epoll (the last five on a non-blocking socket). Exit code 0 once
// the end of data was seen, 1 on a failed call, 2 on a wrong command line.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int port = 0;
    std::string sendCall;
    std::string receiveCall;
    std::size_t bufferSize = 0;
    std::string request;
    int threads = 1;
    std::size_t peek = 0;
    bool duplicate = false;
    bool afterPair = false;
};

bool SendAll(int fd, const std::string& call, const std::string& data) {
    // Only the first call carries the whole request start; the rest of a
    // short write goes out with plain send.
    ssize_t sent = -1;
    if (call == "send") {
        sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    } else if (call == "write") {
        sent = ::write(fd, data.data(), data.size());
    } else if (call == "sendto") {
        sent = ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, nullptr, 0);
    } else if (call == "writev" || call == "sendmsg") {
        std::size_t half = data.size() / 2;
        iovec parts[3] = {{nullptr, 0},
                          {const_cast<char*>(data.data()), half},
                          {const_cast<char*>(data.data()) + half, data.size() - half}};
        if (call == "writev") {
            sent = ::writev(fd, parts, 3);
        } else {
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = 3;
            sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        }
    }
    if (sent < 0)
        return false;
    for (std::size_t done = static_cast<std::size_t>(sent); done < data.size();) {
        ssize_t more = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (more <= 0)
            return false;
        done += static_cast<std::size_t>(more);
    }
    return true;
}

bool WaitReadable(int fd, const std::string& call, int epollFd) {
    if (call == "poll" || call == "ppoll") {
        pollfd entry{fd, POLLIN, 0};
        int ready =
            call == "poll" ? ::poll(&entry, 1, 10000) : ::ppoll(&entry, 1, nullptr, nullptr);
        return ready == 1 && (entry.revents & (POLLIN | POLLHUP));
    }
    if (call == "select" || call == "pselect") {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timespec limit{10, 0};
        timeval limitVal{10, 0};
        int ready = call == "select"
                        ? ::select(fd + 1, &readable, nullptr, nullptr, &limitVal)
                        : ::pselect(fd + 1, &readable, nullptr, nullptr, &limit, nullptr);
        return ready == 1 && FD_ISSET(fd, &readable);
    }
    epoll_event event{};
    int ready = ::epoll_wait(epollFd, &event, 1, 10000);
    return ready == 1 && event.data.fd == fd;
}

// One receive with the chosen call; -1 with errno on failure.
ssize_t ReceiveOnce(int fd, const std::string& call, char* buffer, std::size_t size) {
    if (call == "read")
        return ::read(fd, buffer, size);
    if (call == "recvfrom")
        return ::recvfrom(fd, buffer, size, 0, nullptr, nullptr);
    if (call == "waitall")
        return ::recv(fd, buffer, size, MSG_WAITALL);
    if (call == "readv" || call == "recvmsg") {
        std::size_t first = size / 3;
        iovec parts[2] = {{buffer, first}, {buffer + first, size - first}};
        if (call == "readv")
            return ::readv(fd, parts, 2);
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        return ::recvmsg(fd, &message, 0);
    }
    return ::recv(fd, buffer, size, 0);
}

bool IsWaitingCall(const std::string& call) {
    return call == "poll" || call == "ppoll" || call == "select" || call == "pselect" ||
           call == "epoll";
}

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads everything until the end of data (or a failure).
bool ReadToEnd(int fd, std::string& into) {
    char buffer[4096];
    for (int rounds = 0; rounds < 1000000; ++rounds) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return got == 0;
        into.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
}

// A socket pair that carried a byte and was closed; its first number, -1
// when the pair failed.
int UsedAndClosedPair() {
    int pair[2];
    char byte = 'x';
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || ::write(pair[0], &byte, 1) != 1 ||
        ::read(pair[1], &byte, 1) != 1)
        return -1;
    ::close(pair[0]);
    ::close(pair[1]);
    return pair[0];
}

bool Exchange(const Options& options, std::string& answer) {
    int pairNumber = options.afterPair ? UsedAndClosedPair() : -1;
    int fd = Connect(options.port);
    if (fd < 0 || (options.afterPair && fd != pairNumber))
        return false;
    if (!SendAll(fd, options.sendCall, options.request))
        return false;
    if (options.duplicate) {
        int copy = ::dup(fd);
        ::close(fd);
        fd = copy;
    }
    bool waiting = IsWaitingCall(options.receiveCall);
    int epollFd = -1;
    if (waiting) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (options.receiveCall == "epoll") {
            epollFd = ::epoll_create1(0);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
        }
    }
    std::vector<char> buffer(options.bufferSize);
    if (options.peek > 0) {
        std::vector<char> peeked(options.peek);
        ssize_t got = ::recv(fd, peeked.data(), peeked.size(), MSG_PEEK | MSG_WAITALL);
        if (got < 0)
            return false;
        answer.append(peeked.data(), static_cast<std::size_t>(got)).append("\n--\n");
    }
    for (int rounds = 0; rounds < 1000000; ++rounds) {
        if (waiting && !WaitReadable(fd, options.receiveCall, epollFd))
            return false;
        ssize_t got =
            ReceiveOnce(fd, waiting ? "recv" : options.receiveCall, buffer.data(), buffer.size());
        if (got == 0) {
            ::close(fd);
            return true;
        }
        if (got < 0 && !(waiting && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return false;
        if (got > 0)
            answer.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return false;
}

int UnixEcho(const std::string& request) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 1;
    if (::send(pair[0], request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        return 1;
    ::close(pair[0]);
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(pair[1], buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return 0;
}

// The socket's number, now <file>'s: -1 when it could not be given.
int GiveNumberToFile(int fd, const char* file, const std::string& how) {
    if (how == "close" || how == "fclose" || how == "fork") {
        if (how == "close")
            ::close(fd);
        else
            std::fclose(::fdopen(fd, "r+"));
        return ::open(file, O_RDONLY);
    }
    if (how == "dup2") {
        int opened = ::open(file, O_RDONLY);
        int given = ::dup2(opened, fd);
        ::close(opened);
        return given;
    }
    if (how == "freopen") {
        FILE* stream = std::freopen(file, "r", ::fdopen(fd, "r+"));
        return stream ? ::fileno(stream) : -1;
    }
    return -1;
}

int ReadReusedNumber(int fd, const char* file, const std::string& how) {
    int reused = GiveNumberToFile(fd, file, how);
    if (reused != fd)
        return 1;
    std::string content;
    if (!ReadToEnd(reused, content))
        return 1;
    std::fwrite(content.data(), 1, content.size(), stdout);
    return 0;
}

int ReuseAfterClose(int port, const std::string& request, const char* file,
                    const std::string& how) {
    int fd = Connect(port);
    std::string ignored;
    if (fd < 0 || !SendAll(fd, "send", request) || !ReadToEnd(fd, ignored))
        return 1;
    if (how != "fork")
        return ReadReusedNumber(fd, file, how);
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        int code = ReadReusedNumber(fd, file, how);
        std::fflush(stdout);
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "unix")
        return UnixEcho(argv[2]);
    if (argc == 6 && std::string(argv[1]) == "reuse")
        return ReuseAfterClose(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    if (argc < 6)
        return 2;
    Options options;
    options.port = std::atoi(argv[1]);
    options.sendCall = argv[2];
    options.receiveCall = argv[3];
    options.bufferSize = std::strtoul(argv[4], nullptr, 10);
    options.request = argv[5];
    for (int i = 6; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--threads")
            options.threads = std::atoi(argv[i + 1]);
        else if (flag == "--peek")
            options.peek = std::strtoul(argv[i + 1], nullptr, 10);
        else if (flag == "--dup")
            options.duplicate = std::string(argv[i + 1]) == "1";
        else if (flag == "--after-pair")
            options.afterPair = std::string(argv[i + 1]) == "1";
        else
            return 2;
    }
    if (options.bufferSize == 0 || options.threads < 1)
        return 2;
    std::vector<std::string> answers(static_cast<std::size_t>(options.threads));
    std::vector<char> succeeded(answers.size(), 0);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < answers.size(); ++i)
        workers.emplace_back([&, i] { succeeded[i] = Exchange(options, answers[i]); });
    for (auto& worker : workers)
        worker.join();
    for (const auto& answer : answers)
        std::fwrite(answer.data(), 1, answer.size(), stdout);
    for (char ok : succeeded)
        if (!ok)
            return 1;
    return 0;
}

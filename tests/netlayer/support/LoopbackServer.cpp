/*
 * Serves canned HTTP answers on a loopback port from one background thread. The constructor opens
 * the listener and a stop pipe before starting Serve, which accepts connections one at a time and
 * hands each to Answer. Answer records the request head under lock_, wakes WaitForRequests, runs
 * the hook, then sends the answer that ResponseFor picks. The destructor stops the thread through
 * the stop pipe.
 */
#include "tests/netlayer/support/LoopbackServer.h"

#include "platform/sysroot/DescriptorIo.h"
#include "tests/common/LoopbackListener.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace netlayer_test {
namespace {

// Bounds how much of a request head is read, so a client that never sends a blank line cannot grow
// it without end.
constexpr std::size_t kMaxRequest = 256 * 1024;

} // namespace

LoopbackServer::LoopbackServer(std::string response)
    : LoopbackServer(std::move(response), Routes{}, {}) {}

LoopbackServer::LoopbackServer(Routes routes, RequestHook hook)
    : LoopbackServer({}, std::move(routes), std::move(hook)) {}

LoopbackServer::LoopbackServer(std::string everyPath, Routes routes, RequestHook hook)
    : everyPath_(std::move(everyPath)), routes_(std::move(routes)), hook_(std::move(hook)) {
    listener_ = testing_support::ListenOnLoopback(port_, "loopback server");
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the loopback server");
    // The thread starts last, once listener_ and stopPipe_ exist, since Serve polls both.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
    ::close(stopPipe_[1]);
    // Closing the write end makes the read end report hang-up, which ends Serve. Joining before
    // closing the read end and the listener keeps the thread from polling closed descriptors.
    thread_.join();
    ::close(stopPipe_[0]);
    ::close(listener_);
}

std::vector<std::string> LoopbackServer::Requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

std::vector<std::string> LoopbackServer::WaitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(lock_);
    // The predicate guards against spurious wakeups; on timeout, the requests seen so far are
    // returned, possibly fewer than count.
    requestCame_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return requests_.size() >= count; });
    return requests_;
}

void LoopbackServer::Serve() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // Any event on the stop pipe, hang-up included, ends the loop; a failed accept just goes
        // back to waiting.
        if (::poll(waits, 2, -1) < 0 || waits[1].revents)
            return;
        // Connections are served in turn, so a slow hook or client holds up the next one.
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            Answer(connection);
    }
}

// Reads up to the blank line that ends the head (bounded), answers, closes.
void LoopbackServer::Answer(int connection) {
    // A 10-second receive timeout keeps a silent client from stalling the server; recv then fails
    // and what was read so far is used.
    timeval limit{10, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    {
        std::lock_guard lock(lock_);
        // The request is recorded even when empty or cut off by kMaxRequest, so WaitForRequests
        // counts every accepted connection.
        requests_.push_back(request);
    }
    requestCame_.notify_all();
    // The hook runs before the answer is sent, so it can hold the client waiting for as long as it
    // runs.
    if (hook_)
        hook_(request);
    const std::string response = ResponseFor(request);
    // The answer is sent whole, then the write side is shut down so the client reads end of stream
    // before the close.
    platform::SendFully(connection, response.data(), response.size());
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

// The path of the request target: "GET /a/b?q HTTP/1.1" and
// "GET http://host/a/b?q HTTP/1.1" both give "/a/b".
const std::string& LoopbackServer::ResponseFor(const std::string& request) const {
    static const std::string notFound =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // With no routes, as the single-answer constructor makes, every request gets everyPath_
    // whatever its path.
    if (routes_.empty())
        return everyPath_;
    auto start = request.find(' ');
    // For "GET /a/b?q HTTP/1.1", start is 3 and end is 8 (the '?'), giving substr(4, 4); a request
    // with no second space or '?' after the first gets the 404.
    auto end = start == std::string::npos ? start : request.find_first_of(" ?", start + 1);
    if (end == std::string::npos)
        return notFound;
    std::string target = request.substr(start + 1, end - start - 1);
    if (auto scheme = target.find("://"); scheme != std::string::npos) {
        auto slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    auto route = routes_.find(target);
    // The returned reference points into routes_, into everyPath_ or at the static 404, all of
    // which outlive the call.
    return route == routes_.end() ? notFound : route->second;
}

} // namespace netlayer_test

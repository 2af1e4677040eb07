#include "tests/e2e/PacedServer.h"

#include "platform/sysroot/DescriptorIo.h"
#include "tests/common/LoopbackListener.h"

#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {
namespace {

constexpr std::size_t kLongestHead = 64 * 1024;
constexpr int kIdleMs = 30000;

std::string PathOf(const std::string& head) {
    auto start = head.find(' ');
    auto end = start == std::string::npos ? start : head.find_first_of(" ?", start + 1);
    return end == std::string::npos ? "" : head.substr(start + 1, end - start - 1);
}

std::size_t ContentLength(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto at = lower.find("\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
}

} // namespace

PacedServer::PacedServer(Routes routes, int pauseMs)
    : routes_(std::move(routes)), pauseMs_(pauseMs) {
    listener_ = testing_support::ListenOnLoopback(port_, "paced server");
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the paced server");
    thread_ = std::thread([this] { Serve(); });
}

PacedServer::~PacedServer() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    released_.notify_all();
    ::close(stopPipe_[1]);
    thread_.join();
    {
        std::lock_guard lock(lock_);
        for (int connection : connections_)
            ::shutdown(connection, SHUT_RDWR);
    }
    for (auto& talk : talks_)
        talk.join();
    ::close(stopPipe_[0]);
    ::close(listener_);
}

std::string PacedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t PacedServer::RequestsFor(const std::string& path) const {
    std::lock_guard lock(lock_);
    return static_cast<std::size_t>(std::count_if(
        requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; }));
}

std::vector<std::string> PacedServer::BodiesFor(const std::string& path) const {
    std::lock_guard lock(lock_);
    std::vector<std::string> bodies;
    for (const Request& request : requests_)
        if (request.path == path)
            bodies.push_back(request.body);
    return bodies;
}

std::size_t PacedServer::Connections() const {
    std::lock_guard lock(lock_);
    return connections_.size();
}

void PacedServer::Hold(std::size_t fromRequest) {
    std::lock_guard lock(lock_);
    held_ = true;
    holdFrom_ = fromRequest;
}

void PacedServer::Release() {
    {
        std::lock_guard lock(lock_);
        held_ = false;
    }
    released_.notify_all();
}

bool PacedServer::WaitWhileHeld(std::size_t request) {
    std::unique_lock lock(lock_);
    released_.wait(lock, [&] { return !held_ || request < holdFrom_ || stopping_; });
    return !stopping_;
}

void PacedServer::Serve() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 || waits[1].revents)
            return;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(lock_);
        connections_.push_back(connection);
        talks_.emplace_back([this, connection] { Talk(connection); });
    }
}

// Request after request until the client closes, goes idle or the server stops.
void PacedServer::Talk(int connection) {
    int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string pending;
    Request request;
    while (ReadRequest(connection, pending, request)) {
        std::size_t number;
        {
            std::lock_guard lock(lock_);
            requests_.push_back(request);
            number = requests_.size();
        }
        auto route = routes_.find(request.path);
        Pieces pieces = route != routes_.end()
                            ? route->second
                            : Pieces{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
        bool sent = WaitWhileHeld(number);
        for (std::size_t i = 0; sent && i < pieces.size(); ++i)
            sent = (i == 0 || Pause()) &&
                   platform::SendFully(connection, pieces[i].data(), pieces[i].size());
        if (!sent)
            break;
    }
    ::shutdown(connection, SHUT_RDWR);
}

bool PacedServer::ReadRequest(int connection, std::string& pending, Request& request) {
    char buffer[4096];
    auto receive = [&] {
        pollfd wait{connection, POLLIN, 0};
        if (::poll(&wait, 1, kIdleMs) != 1)
            return false;
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
        if (pending.size() > kLongestHead || !receive())
            return false;
    std::string head = pending.substr(0, end + 4);
    std::size_t length = ContentLength(head);
    while (pending.size() < head.size() + length)
        if (!receive())
            return false;
    request = {PathOf(head), pending.substr(head.size(), length)};
    pending.erase(0, head.size() + length);
    return true;
}

// False when the server stops meanwhile.
bool PacedServer::Pause() {
    pollfd wait{stopPipe_[0], POLLIN, 0};
    return ::poll(&wait, 1, pauseMs_) == 0;
}

} // namespace e2e

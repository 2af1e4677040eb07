#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netlayer_test {

// An HTTP-ish server on 127.0.0.1 (a port of its own): it reads a request
// head, answers with the bytes routed to its path (the query left aside),
// and closes the connection. It keeps the requests it saw.
class LoopbackServer {
public:
    using Routes = std::map<std::string, std::string>;
    // Called with each request head before it is answered.
    using RequestHook = std::function<void(const std::string& request)>;

    // The same answer for every path.
    explicit LoopbackServer(std::string response);
    // Paths without a route get a 404 answer.
    explicit LoopbackServer(Routes routes, RequestHook hook = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::vector<std::string> Requests() const;
    // The requests once at least `count` have come (a client that got a
    // block page may end before the server has read its request), or what
    // came within timeoutMs.
    std::vector<std::string> WaitForRequests(std::size_t count, int timeoutMs = 10000) const;

private:
    LoopbackServer(std::string everyPath, Routes routes, RequestHook hook);
    void Serve();
    void Answer(int connection);
    const std::string& ResponseFor(const std::string& request) const;

    std::string everyPath_;
    Routes routes_;
    RequestHook hook_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    mutable std::condition_variable requestCame_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace netlayer_test

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netlayer_test {

// An HTTP-ish server on 127.0.0.1 (a port of its own) that answers every
// connection with the same bytes, after reading the request head, and then
// closes it. It keeps the requests it saw.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string response);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Answer(int connection);

    std::string response_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace netlayer_test

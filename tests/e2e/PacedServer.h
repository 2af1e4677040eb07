#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A web server on 127.0.0.1 as today's servers behave: it keeps connections
// alive, serves several requests on one, and sends an answer in pieces, each
// on its own with a pause before the next, so a client reads them apart.
class PacedServer {
public:
    using Pieces = std::vector<std::string>;
    using Routes = std::map<std::string, Pieces>; // by path, the query left aside

    explicit PacedServer(Routes routes, int pauseMs = 150);
    ~PacedServer();
    PacedServer(const PacedServer&) = delete;
    PacedServer& operator=(const PacedServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // How many requests came for path.
    std::size_t RequestsFor(const std::string& path) const;
    // The bodies of the requests for path (POST with Content-Length).
    std::vector<std::string> BodiesFor(const std::string& path) const;
    // How many connections clients opened.
    std::size_t Connections() const;
    // The answers from the request numbered fromRequest on (counted from 1
    // over every connection) wait, their requests counted, until Release:
    // the test acts between one request of a client and its next.
    void Hold(std::size_t fromRequest = 1);
    void Release();

private:
    struct Request {
        std::string path;
        std::string body;
    };

    void Serve();
    void Talk(int connection);
    bool ReadRequest(int connection, std::string& pending, Request& request);
    bool Pause();
    // False when the server stops meanwhile.
    bool WaitWhileHeld(std::size_t request);

    Routes routes_;
    int pauseMs_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
    std::size_t holdFrom_ = 1;
    bool stopping_ = false;
    std::vector<Request> requests_;
    std::vector<int> connections_;
    std::vector<std::thread> talks_;
    std::thread thread_;
};

} // namespace e2e

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One HTTP transfer at a time through libcurl's multi interface, driven from
// the calling thread's Qt event loop: Run waits in a nested QEventLoop whose
// socket notifiers and timer feed curl_multi_socket_action, so every other
// event source of the program (windows, window messages, timers) keeps being
// served while bytes move. HTTP/1.0, no redirects, certificate checks on.
// A GET carries "Content-Type: text/html", as the update server expects.
namespace foundation {

struct TransferRequest {
    std::string url;
    // Non-empty contentType makes a POST of body; else a GET.
    std::string body;
    std::string contentType;
    bool httpsOnly = false;
    std::string proxyServer; // "host:port"; empty = direct, environment ignored
    std::string proxyUser;
    std::string proxyPassword;
    std::string caFile;
    // Seconds without a received or sent byte before the transfer fails.
    int readTimeoutSeconds = 0;
    // A body announced or grown beyond this fails the transfer.
    std::int64_t maxBodySize = 0;
    // Raised with the announced length (0 when unknown) once the answer is 2xx.
    std::function<void(std::int64_t total)> onReceiveBegin;
    // Each received block; false stops the transfer (the message is given back
    // through the error text).
    std::function<bool(const char* data, std::size_t size, std::string& error)> onData;
    std::function<void(std::int64_t total)> onSendBegin;
    std::function<void(std::int64_t sent)> onSend;
};

class CurlTransfer {
public:
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // True on a 2xx answer received whole; else false with error set: the
    // status line of another answer ("HTTP/1.0 404 Not Found"), curl's text
    // of a network or TLS failure, a bound or a sink's refusal, or "Przerwano"
    // after Abort.
    bool Run(TransferRequest& request, std::string& error);
    // Ends the running transfer (its connection is closed); no effect when
    // none runs.
    void Abort();
    // True when the last Run was ended by Abort or by the end of the event
    // loop it waited in (the program quitting): never a success.
    bool Aborted() const;
    bool Running() const;

    struct State; // the multi handle and its watches (CurlTransfer.cpp)

private:
    std::unique_ptr<State> state_;
};

} // namespace foundation

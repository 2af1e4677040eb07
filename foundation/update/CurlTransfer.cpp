#include "foundation/update/CurlTransfer.h"

#include "platform/sysroot/AsciiText.h"

#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <curl/curl.h>
#include <map>
#include <mutex>

namespace foundation {

namespace {

// Large reads keep the number of event-loop turns per megabyte small.
constexpr long kReceiveBufferSize = 512 * 1024;

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Retire(QSocketNotifier*& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater(); // it may be the one whose signal runs now
    notifier = nullptr;
}

} // namespace

struct CurlTransfer::State {
    // The read and write notifiers of one socket curl watches.
    struct SocketWatch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    QEventLoop* loop = nullptr;
    QTimer timer;
    std::map<curl_socket_t, SocketWatch> sockets;
    TransferRequest* request = nullptr;
    std::string statusLine;
    std::string error; // ours: a bound, a refusal, an abort, an error status
    char curlError[CURL_ERROR_SIZE] = {};
    std::int64_t received = 0;
    bool done = false;
    bool aborted = false;
    CURLcode result = CURLE_OK;

    void Finish() {
        done = true;
        if (loop)
            loop->quit();
    }

    void CollectDone() {
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &pending))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                Finish();
            }
    }

    void Act(curl_socket_t fd, int events) {
        int running = 0;
        curl_multi_socket_action(multi, fd, events, &running);
        CollectDone();
    }

    void Watch(curl_socket_t fd, int what) {
        SocketWatch& watch = sockets[fd];
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (!wantRead)
            Retire(watch.read);
        if (!wantWrite)
            Retire(watch.write);
        if (wantRead && !watch.read) {
            watch.read = new QSocketNotifier(fd, QSocketNotifier::Read);
            QObject::connect(watch.read, &QSocketNotifier::activated,
                             [this, fd] { Act(fd, CURL_CSELECT_IN); });
        }
        if (wantWrite && !watch.write) {
            watch.write = new QSocketNotifier(fd, QSocketNotifier::Write);
            QObject::connect(watch.write, &QSocketNotifier::activated,
                             [this, fd] { Act(fd, CURL_CSELECT_OUT); });
        }
        if (what == CURL_POLL_REMOVE)
            sockets.erase(fd);
    }

    void RetireAll() {
        for (auto& [fd, watch] : sockets) {
            Retire(watch.read);
            Retire(watch.write);
        }
        sockets.clear();
    }
};

namespace {

using State = CurlTransfer::State;

int SocketCallback(CURL*, curl_socket_t fd, int what, void* user, void*) {
    static_cast<State*>(user)->Watch(fd, what);
    return 0;
}

int TimerCallback(CURLM*, long timeoutMs, void* user) {
    auto* state = static_cast<State*>(user);
    if (timeoutMs < 0)
        state->timer.stop();
    else
        state->timer.start(static_cast<int>(timeoutMs));
    return 0;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The end of the head decides: an answer other than 2xx, or a body announced
// beyond the bound, ends the transfer before any byte of the body is taken.
bool AcceptHead(State& state) {
    long status = 0;
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        state.error =
            state.statusLine.empty() ? "HTTP " + std::to_string(status) : state.statusLine;
        return false;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > state.request->maxBodySize) {
        state.error = "Zapowiedziany rozmiar odpowiedzi (" + std::to_string(announced) +
                      " B) przekracza limit " + std::to_string(state.request->maxBodySize) + " B";
        return false;
    }
    if (state.request->onReceiveBegin)
        state.request->onReceiveBegin(announced > 0 ? announced : 0);
    return true;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto& state = *static_cast<State*>(user);
    std::string_view line(data, size * count);
    if (StartsWith(line, "HTTP/"))
        state.statusLine = platform::Trimmed(line);
    else if (line == "\r\n" || line == "\n")
        if (!AcceptHead(state))
            return 0;
    return size * count;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto& state = *static_cast<State*>(user);
    if (state.done) // aborted from an event of this transfer
        return 0;
    const size_t bytes = size * count;
    state.received += static_cast<std::int64_t>(bytes);
    if (state.received > state.request->maxBodySize) {
        state.error =
            "Odpowiedź przekracza limit " + std::to_string(state.request->maxBodySize) + " B";
        return 0;
    }
    if (state.request->onData && !state.request->onData(data, bytes, state.error))
        return 0;
    return bytes;
}

int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& state = *static_cast<State*>(user);
    if (state.request->onSend && !state.request->contentType.empty())
        state.request->onSend(sent);
    return 0;
}

void Configure(State& state, TransferRequest& request) {
    CURL* easy = state.easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.httpsOnly ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
    // Never a proxy from the environment: only the settings record names one.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxyServer.c_str());
    if (!request.proxyServer.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    if (request.readTimeoutSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.readTimeoutSeconds));
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.curlError);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
    const std::string contentType = request.contentType.empty() ? "text/html" : request.contentType;
    state.headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state.headers);
    if (!request.contentType.empty()) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
}

} // namespace

CurlTransfer::CurlTransfer() : state_(std::make_unique<State>()) {
    InitCurlOnce();
    state_->multi = curl_multi_init();
    state_->timer.setSingleShot(true);
    State* state = state_.get();
    QObject::connect(&state_->timer, &QTimer::timeout,
                     [state] { state->Act(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(state_->multi, CURLMOPT_SOCKETFUNCTION, SocketCallback);
    curl_multi_setopt(state_->multi, CURLMOPT_SOCKETDATA, state);
    curl_multi_setopt(state_->multi, CURLMOPT_TIMERFUNCTION, TimerCallback);
    curl_multi_setopt(state_->multi, CURLMOPT_TIMERDATA, state);
}

CurlTransfer::~CurlTransfer() {
    Abort();
    state_->RetireAll();
    curl_multi_cleanup(state_->multi);
}

bool CurlTransfer::Running() const {
    return state_->easy != nullptr;
}

void CurlTransfer::Abort() {
    if (!Running() || state_->done)
        return;
    state_->error = "Przerwano";
    state_->result = CURLE_ABORTED_BY_CALLBACK;
    state_->aborted = true;
    state_->Finish();
}

bool CurlTransfer::Aborted() const {
    return state_->aborted;
}

bool CurlTransfer::Run(TransferRequest& request, std::string& error) {
    State& state = *state_;
    state.easy = curl_easy_init();
    state.request = &request;
    state.statusLine.clear();
    state.error.clear();
    state.curlError[0] = '\0';
    state.received = 0;
    state.done = false;
    state.aborted = false;
    state.result = CURLE_OK;
    Configure(state, request);
    if (request.onSendBegin && !request.contentType.empty())
        request.onSendBegin(static_cast<std::int64_t>(request.body.size()));

    QEventLoop loop;
    state.loop = &loop;
    curl_multi_add_handle(state.multi, state.easy);
    // Adding the handle asked for a timer; its first expiry starts the work.
    if (!state.done)
        loop.exec(QEventLoop::AllEvents);
    // The loop also ends when the program quits (its last window closed):
    // the transfer is then cut off, never complete.
    if (!state.done) {
        state.error = "Przerwano";
        state.aborted = true;
    }
    state.loop = nullptr;
    state.timer.stop();
    curl_multi_remove_handle(state.multi, state.easy); // closes an unfinished connection
    curl_easy_cleanup(state.easy);
    state.easy = nullptr;
    curl_slist_free_all(state.headers);
    state.headers = nullptr;
    state.RetireAll();
    state.request = nullptr;

    if (state.result == CURLE_OK && state.error.empty())
        return true;
    if (!state.error.empty())
        error = state.error;
    else if (state.curlError[0] != '\0')
        error = state.curlError;
    else
        error = curl_easy_strerror(state.result);
    return false;
}

} // namespace foundation

#include "platform/ipc/MessageConnection.h"

#include "platform/ipc/ForkGeneration.h"
#include "platform/ipc/MessageReceiver.h"
#include "platform/sysroot/DescriptorIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform::ipc::detail {
namespace {

struct Connection {
    Descriptor fd;
    ucred peer{};
    bool broken = false;
    bool announced = false; // a batched connection has told the receiver so
    std::uint32_t nextSeq = 1;
    std::string buffer;
    std::map<std::uint32_t, MessageFrame> replies; // arrived for an outer, still waiting send
};

// Connections of this thread, by lane and socket path. Each thread has its
// own, so a connection carries the messages of one thread only, nested
// sends included.
struct ConnectionCache {
    unsigned generation = ForkGeneration();
    std::map<std::string, std::shared_ptr<Connection>> bySocket[2];

    std::map<std::string, std::shared_ptr<Connection>>& Current(Lane lane) {
        if (generation != ForkGeneration()) {
            // Inherited through fork: the parent's streams are not ours to use.
            for (auto& connections : bySocket)
                connections.clear();
            generation = ForkGeneration();
        }
        return bySocket[lane == Lane::Batched];
    }
};

thread_local ConnectionCache connectionCache;

bool IsTheEntrysProcess(const Connection& conn, const registry::WindowEntry& target) {
    return conn.peer.pid == target.pid && conn.peer.uid == target.owner;
}

// Socket paths come from entry files any user can write: connect only inside
// the windows folder, and only to the process the entry names.
std::shared_ptr<Connection> Connect(const registry::WindowEntry& target) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = target.socketPath;
    auto inFolder = [&path](const std::string& dir) {
        return path.compare(0, dir.size(), dir) == 0 &&
               path.find('/', dir.size()) == std::string::npos;
    };
    std::vector<std::string> dirs = registry::WindowsDirs();
    if (std::none_of(dirs.begin(), dirs.end(), inFolder) || path.size() >= sizeof address.sun_path)
        return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto conn = std::make_shared<Connection>();
    conn->fd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (conn->fd.Get() < 0)
        return nullptr;
    int rc;
    do
        rc = ::connect(conn->fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    ucred peer{};
    socklen_t length = sizeof peer;
    if (rc != 0 || ::getsockopt(conn->fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return nullptr;
    conn->peer = peer;
    if (!IsTheEntrysProcess(*conn, target))
        return nullptr;
    return conn;
}

std::shared_ptr<Connection> ConnectionTo(const registry::WindowEntry& target,
                                         Lane lane = Lane::Immediate) {
    auto& connections = connectionCache.Current(lane);
    auto it = connections.find(target.socketPath);
    if (it != connections.end() && !it->second->broken)
        return IsTheEntrysProcess(*it->second, target) ? it->second : nullptr;
    auto conn = Connect(target);
    if (conn)
        connections[target.socketPath] = conn;
    else if (it != connections.end())
        connections.erase(it);
    return conn;
}

void ForgetConnection(const registry::WindowEntry& target, const std::shared_ptr<Connection>& conn,
                      Lane lane = Lane::Immediate) {
    conn->broken = true;
    auto& connections = connectionCache.Current(lane);
    auto it = connections.find(target.socketPath);
    if (it != connections.end() && it->second == conn)
        connections.erase(it);
}

// Reads what has arrived (blocking only when nothing has) and files the
// replies by sequence number.
void ReadReplies(Connection& conn) {
    char data[512];
    ssize_t n;
    do
        n = ::recv(conn.fd.Get(), data, sizeof data, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        conn.broken = true;
        return;
    }
    conn.buffer.append(data, static_cast<std::size_t>(n));
    while (conn.buffer.size() >= sizeof(MessageFrame)) {
        MessageFrame frame;
        std::memcpy(&frame, conn.buffer.data(), sizeof frame);
        conn.buffer.erase(0, sizeof frame);
        if (frame.kind != FrameKind::Reply) {
            conn.broken = true;
            return;
        }
        conn.replies[frame.seq] = frame;
    }
}

// On the message thread, wait on the reply and on this process's own
// incoming messages, so that a receiver which sends back to us while we
// wait is served (nested sends in both directions do not deadlock). After
// serving, the caller looks again: a nested send on the same connection may
// have filed our reply.
void WaitForData(Connection& conn) {
    MessageReceiver* receiver = MessageReceiver::Instance(false);
    if (!receiver || !receiver->IsMessageThread()) {
        ReadReplies(conn);
        return;
    }
    pollfd fds[2] = {{conn.fd.Get(), POLLIN, 0}, {receiver->IncomingFd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0)
        return;
    if (fds[1].revents != 0)
        receiver->PumpIncoming();
    else if (fds[0].revents != 0)
        ReadReplies(conn);
}

std::optional<SendOutcome> AwaitReply(const std::shared_ptr<Connection>& conn, std::uint32_t seq) {
    for (;;) {
        if (auto it = conn->replies.find(seq); it != conn->replies.end()) {
            SendOutcome outcome{static_cast<ReplyStatus>(it->second.hwnd), it->second.lParam};
            conn->replies.erase(it);
            return outcome;
        }
        if (conn->broken)
            return std::nullopt;
        WaitForData(*conn);
    }
}

} // namespace

std::optional<SendOutcome> SendFrame(const registry::WindowEntry& target, std::uint32_t msg,
                                     std::uint32_t wParam, std::int32_t lParam) {
    auto conn = ConnectionTo(target);
    if (!conn)
        return std::nullopt;
    std::uint32_t seq = conn->nextSeq++;
    MessageFrame frame{FrameKind::Send, seq, target.handle, msg, wParam, lParam};
    if (!SendFully(conn->fd.Get(), &frame, sizeof frame)) {
        // A kept connection may have been closed by its receiver: one fresh try.
        ForgetConnection(target, conn);
        conn = ConnectionTo(target);
        if (!conn)
            return std::nullopt;
        frame.seq = seq = conn->nextSeq++;
        if (!SendFully(conn->fd.Get(), &frame, sizeof frame)) {
            ForgetConnection(target, conn);
            return std::nullopt;
        }
    }
    auto outcome = AwaitReply(conn, seq);
    if (!outcome)
        ForgetConnection(target, conn);
    return outcome;
}

bool PostFrame(const registry::WindowEntry& target, std::uint32_t msg, std::uint32_t wParam,
               std::int32_t lParam) {
    MessageFrame frame{FrameKind::Post, 0, target.handle, msg, wParam, lParam};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto conn = ConnectionTo(target);
        if (!conn)
            return false;
        if (SendFully(conn->fd.Get(), &frame, sizeof frame))
            return true;
        ForgetConnection(target, conn);
    }
    return false;
}

// One send of frame and payload together: the receiver never sees a frame
// without the bytes that belong to it unless the connection ends there. A
// new batched connection says so in front of its first frame.
bool PostFrameWithPayload(const registry::WindowEntry& target, std::uint32_t msg,
                          std::uint32_t wParam, std::int32_t lParam, std::string_view payload,
                          Lane lane) {
    const MessageFrame announce{FrameKind::Batched, 0, target.handle, 0, 0, 0};
    MessageFrame frame{FrameKind::PostBytes,
                       static_cast<std::uint32_t>(payload.size()),
                       target.handle,
                       msg,
                       wParam,
                       lParam};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto conn = ConnectionTo(target, lane);
        if (!conn)
            return false;
        std::string bytes;
        bytes.reserve(2 * sizeof frame + payload.size());
        if (lane == Lane::Batched && !conn->announced)
            bytes.append(reinterpret_cast<const char*>(&announce), sizeof announce);
        conn->announced = true;
        bytes.append(reinterpret_cast<const char*>(&frame), sizeof frame).append(payload);
        ssize_t n;
        do
            n = ::send(conn->fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(bytes.size()))
            return true;
        bool full = n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        ForgetConnection(target, conn, lane);
        if (full)
            return false; // a receiver that does not read gets no second connection
    }
    return false;
}

} // namespace platform::ipc::detail

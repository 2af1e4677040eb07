#include "netlayer/FilteredIo.h"

#include "netlayer/LeftAlone.h"
#include "netlayer/RealCalls.h"
#include "netlayer/SocketTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/socket.h>

namespace netlayer {
namespace {

// The filter sees at least this much per network read, however small the
// program's reads are: its line scan only looks at whole lines of a chunk.
constexpr std::size_t kMinChunk = 16 * 1024;
constexpr std::size_t kMaxChunk = 256 * 1024;

// States in which the filter may have bytes for the program without the network.
bool MayHaveFilterBytes(std::int32_t state) {
    return state == fsScanPage || state == fsBlock || state == fsBlockPageRest || state == fsDone;
}

std::int32_t CurrentState(SocketState& state) {
    std::lock_guard lock(state.contextLock);
    return state.context.FState & kFilterStateMask;
}

std::size_t TotalLength(const iovec* dest, int count) {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += dest[i].iov_len;
    return total;
}

// Stores what the filter left in the staging buffer; 0 bytes is end of data.
void KeepFilterBytes(SocketState& state, std::size_t bytes) {
    state.pendingBegin = 0;
    state.pendingEnd = bytes;
    state.endOfDataDue = bytes == 0;
}

// One receive step through the filter into `into`: the count of bytes for
// the program there (0: end of data), -1 with errno from the network read
// when it failed. The network's bytes go behind the room the filter asks for.
ssize_t ReceiveThroughFilter(SocketState& state, const FilterExports& filter, char* into,
                             std::size_t capacity, int flags, NetworkRead& network) {
    WSABUF buffers[2] = {{static_cast<std::uint32_t>(capacity), into}, {}};
    auto forProgram = [capacity](std::int32_t bytes) {
        return static_cast<ssize_t>(
            std::min<std::size_t>(std::max<std::int32_t>(bytes, 0), capacity));
    };
    for (;;) {
        std::int32_t bytes = 0;
        {
            std::lock_guard lock(state.contextLock);
            FilterCallScope scope;
            if (filter.recv(&state.context, buffers, 1, &bytes) == 0)
                return forProgram(bytes);
        }
        // A room the buffer cannot give is not given: the filter sees where the bytes lie.
        std::size_t room = std::min<std::size_t>(std::max<std::int32_t>(bytes, 0), capacity / 2);
        ssize_t received = network.Receive(into + room, capacity - room, flags);
        if (received < 0)
            return -1;
        // At the network's end of data too: the filter may still hand out what
        // it held back, or the end of its block page.
        bytes = static_cast<std::int32_t>(received);
        buffers[1] = {static_cast<std::uint32_t>(received), into + room};
        {
            std::lock_guard lock(state.contextLock);
            FilterCallScope scope;
            filter.check(&state.context, buffers, room > 0 ? 2 : 1, &bytes);
        }
        // Data came but nothing of it is for the program yet: receive again.
        if (received > 0 && bytes <= 0)
            continue;
        return forProgram(bytes);
    }
}

// One receive step into the staging buffer.
ssize_t Fill(SocketState& state, const FilterExports& filter, std::size_t wanted, int flags,
             NetworkRead& network) {
    std::size_t capacity = std::clamp(wanted, kMinChunk, kMaxChunk);
    if (state.stagingSize < capacity) {
        state.staging = std::make_unique_for_overwrite<char[]>(capacity);
        state.stagingSize = capacity;
    }
    ssize_t bytes =
        ReceiveThroughFilter(state, filter, state.staging.get(), capacity, flags, network);
    if (bytes >= 0)
        KeepFilterBytes(state, static_cast<std::size_t>(bytes));
    return bytes < 0 ? -1 : 0;
}

// The part of dest from byte offset `offset` on that a receive step can fill
// in place: the rest of the segment the offset falls in, when it is large
// enough for the filter; else empty.
iovec DirectTarget(const iovec* dest, int destCount, std::size_t offset) {
    for (int i = 0; i < destCount; ++i) {
        if (offset >= dest[i].iov_len) {
            offset -= dest[i].iov_len;
            continue;
        }
        std::size_t left = dest[i].iov_len - offset;
        if (left < kMinChunk)
            break;
        return {static_cast<char*>(dest[i].iov_base) + offset, std::min(left, kMaxChunk)};
    }
    return {nullptr, 0};
}

// Copies waiting bytes into dest from byte offset `offset` on.
std::size_t Deliver(SocketState& state, const iovec* dest, int destCount, std::size_t offset,
                    bool peek) {
    std::size_t copied = 0;
    const char* from = state.staging.get() + state.pendingBegin;
    for (int i = 0; i < destCount && copied < state.Pending(); ++i) {
        std::size_t length = dest[i].iov_len;
        if (offset >= length) {
            offset -= length;
            continue;
        }
        std::size_t count = std::min(length - offset, state.Pending() - copied);
        std::memcpy(static_cast<char*>(dest[i].iov_base) + offset, from + copied, count);
        copied += count;
        offset = 0;
    }
    if (!peek)
        state.pendingBegin += copied;
    return copied;
}

// A probe must not touch the network: it only learns what the filter would
// hand out by itself.
class NoNetwork final : public NetworkRead {
public:
    ssize_t Receive(char*, std::size_t, int) override {
        errno = EAGAIN;
        return -1;
    }
};

// The peer is asked for while a connection's first bytes are decided only:
// a ClientHello without a server name is judged by it.
void CallSend(const FilterExports& filter, int fd, SocketState& state, const char* bytes,
              std::size_t size) {
    WSABUF buffer{static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)),
                  const_cast<char*>(bytes)};
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    bool opening = state.context.FState == 0 || state.context.FState == fsRequestPending;
    bool known = opening && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    filter.send(&state.context, &buffer, 1, known ? &peer : nullptr);
}

// The bytes of data appended to into, as far as they fit under the limit.
void Gather(std::string& into, const iovec* data, std::size_t count) {
    for (std::size_t i = 0; i < count && into.size() < kRequestHeadLimit; ++i) {
        std::size_t take = std::min(data[i].iov_len, kRequestHeadLimit - into.size());
        into.append(static_cast<const char*>(data[i].iov_base), take);
    }
}

// Sends the kept-back bytes, waiting for room as a blocking send would.
bool SendHeldRequest(int fd, std::string& held, int& error) {
    constexpr int kRoomWaitMs = 60000;
    std::size_t sent = 0;
    while (sent < held.size()) {
        ssize_t n = real::send(fd, held.data() + sent, held.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        pollfd room{fd, POLLOUT, 0};
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && real::poll(&room, 1, kRoomWaitMs) > 0)
            continue;
        error = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
        held.erase(0, sent);
        return false;
    }
    held.clear();
    return true;
}

// The filter's decision on a send; see VnetfExports.h for what the
// states ask of the provider.
SendVerdict ShowFilter(int fd, SocketState& state, const FilterExports& filter, const iovec* data,
                       std::size_t count, std::size_t total, int& error) {
    std::string shown;
    if (state.heldRequest.empty()) {
        const iovec* first = data;
        while (first->iov_len == 0)
            ++first;
        CallSend(filter, fd, state, static_cast<const char*>(first->iov_base), first->iov_len);
        if (state.context.FState == fsRequestPending) {
            Gather(shown, data, count);
            if (shown.size() > first->iov_len)
                CallSend(filter, fd, state, shown.data(), shown.size());
        }
    } else {
        shown = state.heldRequest;
        Gather(shown, data, count);
        CallSend(filter, fd, state, shown.data(), shown.size());
    }
    std::int32_t decided = state.context.FState;
    if (decided == fsRequestPending && state.heldRequest.size() + total < kRequestHeadLimit) {
        state.heldRequest = std::move(shown);
        return SendVerdict::kKept;
    }
    // A blocked request never reaches the server (a form, a message): its
    // page comes from the filter, and so does the end of its response.
    if (decided == fsBlock) {
        state.heldRequest.clear();
        return SendVerdict::kKept;
    }
    if (decided == fsRefused) {
        state.heldRequest.clear();
        ::shutdown(fd, SHUT_RDWR);
        error = ECONNRESET;
        return SendVerdict::kFailed;
    }
    return SendHeldRequest(fd, state.heldRequest, error) ? SendVerdict::kGoOn
                                                         : SendVerdict::kFailed;
}

// An installed filter that could not be loaded refuses the send.
SendVerdict RefusedWhenFailed(int& error) {
    if (!FilterFailed())
        return SendVerdict::kGoOn;
    error = EACCES;
    return SendVerdict::kFailed;
}

} // namespace

SocketState::~SocketState() {
    const FilterExports* filter = LoadedFilter();
    if (!filter || !context.FResponse)
        return;
    FilterCallScope scope;
    filter->check(&context, nullptr, 0, nullptr);
}

SendVerdict FilterOutgoing(int fd, const iovec* data, std::size_t count, int& error) {
    std::size_t total = TotalLength(data, static_cast<int>(count));
    if (total == 0 || InsideFilter() || FilterNotInstalled() || ProcessLeftAlone())
        return SendVerdict::kGoOn;
    auto state = TcpSocketState(fd);
    if (!state)
        return SendVerdict::kGoOn;
    const FilterExports* filter = EnsureFilterLoaded();
    if (!filter)
        return RefusedWhenFailed(error);
    std::lock_guard lock(state->contextLock);
    SendVerdict verdict = SendVerdict::kFailed;
    try {
        FilterCallScope scope;
        verdict = ShowFilter(fd, *state, *filter, data, count, total, error);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    state->filtered.store(true, std::memory_order_release);
    return verdict;
}

ssize_t FilteredReceive(SocketState& state, const FilterExports& filter, const iovec* dest,
                        int destCount, int flags, NetworkRead& network) {
    std::size_t wanted = TotalLength(dest, destCount);
    bool peek = flags & MSG_PEEK;
    bool waitAll = (flags & MSG_WAITALL) && !peek;
    int networkFlags = flags & ~(MSG_PEEK | MSG_WAITALL);
    std::lock_guard lock(state.receiveLock);
    std::size_t delivered = 0;
    for (;;) {
        iovec direct = peek ? iovec{} : DirectTarget(dest, destCount, delivered);
        if (state.Pending() == 0 && !state.endOfDataDue && direct.iov_len > 0) {
            // The filter writes into the program's buffer: no copy after it.
            ssize_t bytes = ReceiveThroughFilter(state, filter, static_cast<char*>(direct.iov_base),
                                                 direct.iov_len, networkFlags, network);
            if (bytes < 0)
                return delivered > 0 ? static_cast<ssize_t>(delivered) : -1;
            state.endOfDataDue = bytes == 0;
            delivered += static_cast<std::size_t>(bytes);
        } else if (state.Pending() == 0 && !state.endOfDataDue &&
                   Fill(state, filter, wanted - delivered, networkFlags, network) < 0) {
            return delivered > 0 ? static_cast<ssize_t>(delivered) : -1;
        }
        if (state.endOfDataDue) {
            // Bytes already copied go first; the end is reported on the next call.
            state.endOfDataDue = peek || delivered > 0;
            return static_cast<ssize_t>(delivered);
        }
        delivered += Deliver(state, dest, destCount, delivered, peek);
        if (!waitAll || delivered >= wanted)
            return static_cast<ssize_t>(delivered);
    }
}

bool ReadableWithoutNetwork(int fd) {
    const FilterExports* filter = LoadedFilter();
    if (!filter || InsideFilter())
        return false;
    auto state = TcpSocketState(fd);
    if (!state || !state->filtered.load(std::memory_order_acquire))
        return false;
    std::unique_lock lock(state->receiveLock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (state->Pending() > 0 || state->endOfDataDue)
        return true;
    if (!MayHaveFilterBytes(CurrentState(*state)))
        return false;
    NoNetwork probe;
    return Fill(*state, *filter, kMinChunk, 0, probe) == 0;
}

} // namespace netlayer

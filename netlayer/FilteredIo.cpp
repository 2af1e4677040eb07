#include "netlayer/FilteredIo.h"

#include "netlayer/SocketTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>

namespace netlayer {
namespace {

// The filter sees at least this much per network read, however small the
// program's reads are: its line scan only looks at whole lines of a chunk.
constexpr std::size_t kMinChunk = 16 * 1024;
constexpr std::size_t kMaxChunk = 256 * 1024;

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
void KeepFilterBytes(SocketState& state, std::int32_t bytes, std::size_t capacity) {
    std::size_t kept = std::min<std::size_t>(std::max<std::int32_t>(bytes, 0), capacity);
    state.pendingBegin = 0;
    state.pendingEnd = kept;
    state.endOfDataDue = kept == 0;
}

// One receive step through the filter into the staging buffer. -1 with
// errno from the network read when it failed.
ssize_t Fill(SocketState& state, const FilterExports& filter, std::size_t wanted, int flags,
             NetworkRead& network) {
    std::size_t capacity = std::clamp(wanted, kMinChunk, kMaxChunk);
    if (state.staging.size() < capacity)
        state.staging.resize(capacity);
    WSABUF buffer{static_cast<std::uint32_t>(capacity), state.staging.data()};
    std::int32_t bytes = 0;
    {
        std::lock_guard lock(state.contextLock);
        FilterCallScope scope;
        if (filter.recv(&state.context, &buffer, 1, &bytes) == 0) {
            KeepFilterBytes(state, bytes, capacity);
            return 0;
        }
    }
    ssize_t received = network.Receive(state.staging.data(), capacity, flags);
    if (received < 0)
        return -1;
    // At the network's end of data a cut page still brings the rest of its
    // block page; any other state simply ends.
    if (received == 0 && CurrentState(state) != fsBlockPageRest) {
        KeepFilterBytes(state, 0, capacity);
        return 0;
    }
    bytes = static_cast<std::int32_t>(received);
    {
        std::lock_guard lock(state.contextLock);
        FilterCallScope scope;
        filter.check(&state.context, &buffer, 1, &bytes);
    }
    KeepFilterBytes(state, bytes, capacity);
    return 0;
}

// Copies waiting bytes into dest from byte offset `offset` on.
std::size_t Deliver(SocketState& state, const iovec* dest, int destCount, std::size_t offset,
                    bool peek) {
    std::size_t copied = 0;
    const char* from = state.staging.data() + state.pendingBegin;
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

} // namespace

void FilterOutgoing(int fd, const void* data, std::size_t size) {
    if (size == 0 || InsideFilter() || FilterUnavailable())
        return;
    auto state = TcpSocketState(fd);
    if (!state)
        return;
    const FilterExports* filter = EnsureFilterLoaded();
    if (!filter)
        return;
    WSABUF buffer{static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)),
                  static_cast<char*>(const_cast<void*>(data))};
    std::lock_guard lock(state->contextLock);
    FilterCallScope scope;
    filter->send(&state->context, &buffer, 1, nullptr);
    state->filtered.store(true, std::memory_order_release);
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
        if (state.Pending() == 0 && !state.endOfDataDue &&
            Fill(state, filter, wanted - delivered, networkFlags, network) < 0)
            return delivered > 0 ? static_cast<ssize_t>(delivered) : -1;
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
    std::int32_t current = CurrentState(*state);
    if (current != fsBlock && current != fsDone)
        return false;
    NoNetwork probe;
    return Fill(*state, *filter, kMinChunk, 0, probe) == 0;
}

} // namespace netlayer

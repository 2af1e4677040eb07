#pragma once

#include "netfilter/entry/VnetfExports.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace netlayer {

// What the provider keeps for one TCP socket, shared by every descriptor
// that refers to it (dup, dup2, inherited descriptors).
struct SocketState {
    SocketState() = default;
    // Lets the filter free what it kept for the socket.
    ~SocketState();
    SocketState(const SocketState&) = delete;
    SocketState& operator=(const SocketState&) = delete;

    // Calls of the filter for one context never overlap.
    std::mutex contextLock;
    SocketFilterContext context{};
    // Set once a send went through WSPSend; before that the filter has no
    // say about this socket and receives go straight to the network.
    std::atomic<bool> filtered{false};
    // The start of a request the filter waits to see whole, kept back from
    // the network (under the context lock).
    std::string heldRequest;

    // One receive at a time (held across a blocking network read, so it is
    // not the context lock: a sending thread must not wait for it). Guards
    // the bytes the filter produced that the program has not taken yet.
    std::mutex receiveLock;
    // Not zeroed: its pages are touched only where the filter writes, and a
    // readiness probe that finds nothing writes none.
    std::unique_ptr<char[]> staging;
    std::size_t stagingSize = 0;
    std::size_t pendingBegin = 0;
    std::size_t pendingEnd = 0;
    bool endOfDataDue = false;

    std::size_t Pending() const { return pendingEnd - pendingBegin; }
};

} // namespace netlayer

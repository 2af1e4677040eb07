#pragma once

#include "platform/ipc/MessageFrame.h"
#include "platform/ipc/WindowRegistry.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The sending end: connections to other processes' message sockets, kept
// open per thread and reused, checked against the window's entry when made.
namespace platform::ipc::detail {

struct SendOutcome {
    ReplyStatus status;
    std::int32_t result;
};

// Sends and waits for the reply; nullopt when the target cannot be reached or
// hangs up before answering. On the message thread, messages sent to this
// process's windows are dispatched meanwhile.
std::optional<SendOutcome> SendFrame(const registry::WindowEntry& target, std::uint32_t msg,
                                     std::uint32_t wParam, std::int32_t lParam);
bool PostFrame(const registry::WindowEntry& target, std::uint32_t msg, std::uint32_t wParam,
               std::int32_t lParam);
// Which of a thread's two connections to a process a post travels on: the
// one of its sends and other posts, which wakes the receiver at once, or
// the batched one, which the receiver reads in batches (see
// PostBatchedMessage).
enum class Lane { Immediate, Batched };

// A PostBytes frame with its payload, written without waiting: false when
// the socket has no room for all of it. A frame only partly written cuts
// the connection, so the receiver drops it whole.
bool PostFrameWithPayload(const registry::WindowEntry& target, std::uint32_t msg,
                          std::uint32_t wParam, std::int32_t lParam, std::string_view payload,
                          Lane lane);

} // namespace platform::ipc::detail

#pragma once

#include <cstdint>

namespace platform::ipc {

// One fixed-size record on a message socket, native byte order (both ends
// run on the same machine). Requests flow from sender to receiver, replies
// back on the same connection; seq pairs them, since nested sends may share
// a connection and their replies need not come back in order. A PostBytes
// frame is a Post followed by seq bytes of payload (at most
// kMaxPostPayload of WindowMessages.h); posts need no pairing, so seq is free to carry the size.
// Batched opens a connection that carries batched posts only (see
// PostBatchedMessage).
enum class FrameKind : std::uint32_t { Send = 1, Post = 2, Reply = 3, PostBytes = 4, Batched = 5 };
enum class ReplyStatus : std::uint32_t { Handled = 0, NoWindow = 1, HandlerFailed = 2 };

struct MessageFrame {
    FrameKind kind;
    std::uint32_t seq;
    std::uint32_t hwnd; // Reply: the ReplyStatus
    std::uint32_t msg;
    std::uint32_t wParam;
    std::int32_t lParam; // Reply: the handler's result
};
static_assert(sizeof(MessageFrame) == 24);

} // namespace platform::ipc

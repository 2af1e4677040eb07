#pragma once

#include "netfilter/VnetfExports.h"

#include <cstddef>
#include <cstdint>

// The per-socket state machine: what each receive does in each state, and the
// delivery of block pages piece by piece.
namespace netfilter {

// The states are stated in the interface header, which the provider reads.
using ::fsAllowed;
using ::fsBlock;
using ::fsBlockPageRest;
using ::fsDone;
using ::fsPass;
using ::fsRefused;
using ::fsRequestPending;
using ::fsScanPage;
using ::TFilterState;

// Sets the state and remembers the user it was set for; fsBlock also forgets
// the page, so that a new one is chosen.
void SetFilterState(SocketFilterContext& context, TFilterState state);

struct PagePiece {
    std::int32_t bytesInBuffer; // the bytes now in the first buffer
    bool pageDone;              // the rendered page has been delivered whole
};

// Starts page 1..5 at position of the first buffer.
PagePiece StartBlockPage(SocketFilterContext& context, const WSABUF& buffer, std::int32_t position,
                         std::int32_t page);
// Copies the next piece of the socket's page, rendered again with the values
// of this moment, into the first buffer from position on.
PagePiece InjectBlockPage(SocketFilterContext& context, const WSABUF& buffer,
                          std::int32_t position);

// The work of WSPRecv and WSPRecvCheck; the exports add the buffer checks
// and catch what these throw.
std::int32_t FilterRecv(SocketFilterContext& context, const WSABUF& buffer,
                        std::int32_t& bytesReceived);
// room: the bytes WSPRecv asked the provider to leave free at the buffer's
// start (the received ones lie behind them).
void FilterRecvCheck(SocketFilterContext& context, const WSABUF& buffer, std::size_t room,
                     std::int32_t& bytesReceived);

} // namespace netfilter

#pragma once

#include "netfilter/entry/VnetfExports.h"

#include <cstdint>

// A socket's state as the library sets it, and the block page the socket
// then gets piece by piece.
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

} // namespace netfilter

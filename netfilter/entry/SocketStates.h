#pragma once

#include "netfilter/entry/FilterState.h"
#include "netfilter/entry/VnetfExports.h"

#include <cstddef>
#include <cstdint>

// The per-socket state machine: what each receive does in each state.
namespace netfilter {

// The work of WSPRecv and WSPRecvCheck; the exports add the buffer checks
// and catch what these throw.
std::int32_t FilterRecv(SocketFilterContext& context, const WSABUF& buffer,
                        std::int32_t& bytesReceived);
// room: the bytes WSPRecv asked the provider to leave free at the buffer's
// start (the received ones lie behind them).
void FilterRecvCheck(SocketFilterContext& context, const WSABUF& buffer, std::size_t room,
                     std::int32_t& bytesReceived);

} // namespace netfilter

#pragma once

#include "netfilter/VnetfExports.h"

#include <cstdint>

// What WSPRecvCheck and WSPRecv do with the response of a page in the scan
// state: it goes through the socket's response reader, is scanned line by line
// for listed words and is cut with a block notice at the first hit.
namespace netfilter {

// Takes the received bytes (0: the network's end of data) and puts into the
// buffer what the program gets now; bytesReceived becomes its count.
void ScanResponse(SocketFilterContext& context, const WSABUF& buffer, std::int32_t& bytesReceived);

// The scanned response has bytes for the program that need no network.
bool ResponseWaiting(const SocketFilterContext& context);
// Some of the scanned response went to the program already.
bool ResponseUnderWay(const SocketFilterContext& context);

// Puts waiting bytes of the scanned response into the buffer, and behind them
// the rest of the block page once the response was cut; returns the bytes now
// in the buffer.
std::int32_t DeliverResponse(SocketFilterContext& context, const WSABUF& buffer);

// Frees the socket's response reader.
void ReleaseResponse(SocketFilterContext& context);

} // namespace netfilter

#pragma once

#include "netfilter/entry/VnetfExports.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What WSPRecvCheck and WSPRecv do with the response of a page in the scan
// state: it goes through the socket's response reader, is scanned line by line
// for listed words and is cut with a block notice at the first hit.
namespace netfilter {

class FilterLists;

// The room the next network read leaves at the start of a buffer of that
// capacity for the response's unfinished line (see WSPRecv); 0 when the
// response is not read in place or its line would take too much of it.
std::int32_t ReceiveRoom(const SocketFilterContext& context, std::size_t capacity);
// The size of the room a read in place leaves for the response's unfinished
// line; npos while the response is not read in place.
std::size_t InPlaceRoom(const SocketFilterContext& context);

// Takes the received bytes (0: the network's end of data), which lie behind
// `room` bytes at the buffer's start when the response is read in place
// (InPlaceRoom), else at its start, and puts into the buffer what the
// program gets now; bytesReceived becomes its count.
void ScanResponse(SocketFilterContext& context, const WSABUF& buffer, std::size_t room,
                  std::int32_t& bytesReceived);

// The scanned response has bytes for the program that need no network.
bool ResponseWaiting(const SocketFilterContext& context);
// Some of the scanned response went to the program already.
bool ResponseUnderWay(const SocketFilterContext& context);

// Puts waiting bytes of the scanned response into the buffer, and behind them
// the rest of the block page once the response was cut; returns the bytes now
// in the buffer.
std::int32_t DeliverResponse(SocketFilterContext& context, const WSABUF& buffer);

// The listed word that blocks a line (in any case): first in the keywords of a
// "meta" tag (the query words, within 1024 bytes from
// "keywords"), then anywhere (the page words). Its category, when found.
bool FindBlockingWord(const FilterLists& lists, std::string_view line, std::string& category);

// Where the first of text's lines (as ReadResponseLine reads them) with a
// blocking word starts: the end of the line before it, 0 for the first line;
// npos when no line has one. The lines are searched spans of about
// spanBytes at a time (see the definition).
inline constexpr std::size_t kLineSpanBytes = 16384;
std::size_t FirstBlockingLine(const FilterLists& lists, std::string_view text,
                              std::string& category, std::size_t spanBytes = kLineSpanBytes);

// Frees the socket's response reader.
void ReleaseResponse(SocketFilterContext& context);

} // namespace netfilter

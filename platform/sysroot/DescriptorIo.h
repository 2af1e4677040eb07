#pragma once

#include <cstddef>

// Whole transfers over a descriptor: short counts and EINTR are retried. On
// false, errno tells why (0 from the descriptor's end, which sets none).
namespace platform {

// write(): files and pipes.
bool WriteFully(int fd, const void* data, std::size_t size);

// send() without SIGPIPE: a socket whose peer has gone fails instead.
bool SendFully(int fd, const void* data, std::size_t size);

// read(); false when the data ends early.
bool ReadFully(int fd, void* data, std::size_t size);

} // namespace platform

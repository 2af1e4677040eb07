#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace platform {

// Owns a descriptor: closed when replaced or at the end of the scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over to the caller, who closes it.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Whole transfers over a descriptor: short counts and EINTR are retried. On
// false, errno tells why (0 from the descriptor's end, which sets none).

// write(): files and pipes.
bool WriteFully(int fd, const void* data, std::size_t size);

// send() without SIGPIPE: a socket whose peer has gone fails instead.
bool SendFully(int fd, const void* data, std::size_t size);

// read(); false when the data ends early.
bool ReadFully(int fd, void* data, std::size_t size);

// read() up to the descriptor's end, appended to text; false when a read
// fails or more than `limit` bytes come (errno EFBIG).
bool ReadToEnd(int fd, std::string& text, std::size_t limit);

// The whole content of the file at path, byte for byte; nullopt when it
// cannot be opened or read (a folder), or holds more than `limit` bytes.
std::optional<std::string>
ReadWholeFile(const std::string& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

} // namespace platform

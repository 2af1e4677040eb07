#include "platform/sysroot/DescriptorIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

template <typename Byte, typename Transfer>
bool TransferFully(Byte* data, std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = transfer(data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool WriteFully(int fd, const void* data, std::size_t size) {
    return TransferFully(static_cast<const char*>(data), size,
                         [fd](const char* at, std::size_t left) { return ::write(fd, at, left); });
}

bool SendFully(int fd, const void* data, std::size_t size) {
    return TransferFully(
        static_cast<const char*>(data), size,
        [fd](const char* at, std::size_t left) { return ::send(fd, at, left, MSG_NOSIGNAL); });
}

bool ReadFully(int fd, void* data, std::size_t size) {
    return TransferFully(static_cast<char*>(data), size,
                         [fd](char* at, std::size_t left) { return ::read(fd, at, left); });
}

bool ReadToEnd(int fd, std::string& text, std::size_t limit) {
    const std::size_t start = text.size();
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (text.size() - start + static_cast<std::size_t>(n) > limit) {
            errno = EFBIG;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string content;
    if (file.Get() < 0 || !ReadToEnd(file.Get(), content, limit))
        return std::nullopt;
    return content;
}

} // namespace platform

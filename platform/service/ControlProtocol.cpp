#include "platform/service/ControlProtocol.h"

#include "platform/service/ServiceControl.h"
#include "platform/sysroot/DescriptorIo.h"

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::service {
namespace {

void Encode(std::uint32_t value, unsigned char (&bytes)[4]) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t Decode(const unsigned char (&bytes)[4]) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

Descriptor Connect() {
    std::string path = ControlSocketPath();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return Descriptor();
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() >= 0 &&
        ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fd.Reset(-1);
    return fd;
}

} // namespace

bool WriteWord(int fd, std::uint32_t value) {
    unsigned char bytes[4];
    Encode(value, bytes);
    return SendFully(fd, bytes, sizeof bytes);
}

bool ReadWord(int fd, std::uint32_t& value) {
    unsigned char bytes[4];
    if (!ReadFully(fd, bytes, sizeof bytes))
        return false;
    value = Decode(bytes);
    return true;
}

std::optional<std::uint32_t> SendControlCode(std::uint32_t code) {
    Descriptor fd = Connect();
    if (fd.Get() < 0)
        return std::nullopt;
    std::uint32_t status = 0;
    bool answered = WriteWord(fd.Get(), code) && ReadWord(fd.Get(), status);
    if (!answered)
        return std::nullopt;
    return status;
}

} // namespace platform::service

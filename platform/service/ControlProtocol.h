#pragma once

#include <cstdint>
#include <optional>

// One request over the service's control socket: the client writes the code
// (uint32, little-endian) and reads the status (uint32, 0 = done, else a
// Windows error code) that the service sends once it has handled the code.
namespace platform::service {

// The status the running service answers; nullopt when no service answers.
std::optional<std::uint32_t> SendControlCode(std::uint32_t code);

// Whole reads and writes of one uint32 on a socket; false on end or error.
bool WriteWord(int fd, std::uint32_t value);
bool ReadWord(int fd, std::uint32_t& value);

} // namespace platform::service

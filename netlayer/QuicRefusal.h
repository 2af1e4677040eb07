#pragma once

#include <sys/socket.h>

// Browsers reach sites over QUIC (UDP port 443), where the filter sees
// nothing. Such datagrams are refused, as a closed port would be, so the
// browser falls back to TLS over TCP, where the filter checks the server
// name.
namespace netlayer {

// True (errno ECONNREFUSED) when fd is a UDP socket and addr a destination
// on port 443; addr may be null (a connected socket: nothing to refuse,
// since connecting it there was refused).
bool RefuseQuic(int fd, const sockaddr* addr, socklen_t addrLen);

} // namespace netlayer

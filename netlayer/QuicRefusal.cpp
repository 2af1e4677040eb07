#include "netlayer/QuicRefusal.h"

#include "netlayer/HookExport.h"
#include "netlayer/RealCalls.h"

#include <cerrno>
#include <netinet/in.h>

namespace netlayer {
namespace {

constexpr in_port_t kQuicPort = 443;

bool ToQuicPort(const sockaddr* addr, socklen_t addrLen) {
    if (!addr)
        return false;
    if (addr->sa_family == AF_INET && addrLen >= sizeof(sockaddr_in))
        return ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port) == kQuicPort;
    if (addr->sa_family == AF_INET6 && addrLen >= sizeof(sockaddr_in6))
        return ntohs(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port) == kQuicPort;
    return false;
}

bool IsUdpSocket(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    int savedErrno = errno;
    bool udp = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_DGRAM;
    errno = savedErrno;
    return udp;
}

} // namespace

bool RefuseQuic(int fd, const sockaddr* addr, socklen_t addrLen) {
    if (!ToQuicPort(addr, addrLen) || !IsUdpSocket(fd))
        return false;
    errno = ECONNREFUSED;
    return true;
}

} // namespace netlayer

NETLAYER_HOOK int connect(int fd, const sockaddr* addr, socklen_t addrLen) {
    if (netlayer::RefuseQuic(fd, addr, addrLen))
        return -1;
    return netlayer::real::connect(fd, addr, addrLen);
}

NETLAYER_HOOK int sendmmsg(int fd, mmsghdr* msgs, unsigned int count, int flags) {
    for (unsigned int i = 0; msgs && i < count; ++i)
        if (netlayer::RefuseQuic(fd, static_cast<const sockaddr*>(msgs[i].msg_hdr.msg_name),
                                 msgs[i].msg_hdr.msg_namelen))
            return -1;
    return netlayer::real::sendmmsg(fd, msgs, count, flags);
}

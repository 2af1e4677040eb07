// A filter library that lacks one of the three entry points (WSPRecvCheck):
// installed in libvnetf.so's place, the provider cannot attach it.

#include "netfilter/entry/VnetfExports.h"

void WSPSend(SocketFilterContext*, WSABUF*, std::uint32_t, void*) {}

std::int32_t WSPRecv(SocketFilterContext*, WSABUF*, std::uint32_t, std::int32_t*) {
    return 1;
}

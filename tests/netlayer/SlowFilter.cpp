// A filter library whose load waits until the test lets it go: installed in
// libvnetf.so's place, the provider is inside the loader, in the thread that
// made the first send, for as long as the test wants. The descriptors to
// tell and to wait on are named by SLOW_FILTER_LOADING_FD and
// SLOW_FILTER_GO_FD. Once loaded it lets every socket pass.

#include "netfilter/entry/VnetfExports.h"

#include <cstdlib>
#include <unistd.h>

namespace {

int DescriptorNamedBy(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? std::atoi(value) : -1;
}

__attribute__((constructor)) void WaitToBeLetGo() {
    char byte = 0;
    if (::write(DescriptorNamedBy("SLOW_FILTER_LOADING_FD"), "L", 1) == 1)
        (void)::read(DescriptorNamedBy("SLOW_FILTER_GO_FD"), &byte, 1);
}

} // namespace

void WSPSend(SocketFilterContext*, WSABUF*, std::uint32_t, void*) {}

std::int32_t WSPRecv(SocketFilterContext*, WSABUF*, std::uint32_t, std::int32_t*) {
    return 1;
}

std::int32_t WSPRecvCheck(SocketFilterContext*, WSABUF*, std::uint32_t, std::int32_t*) {
    return 0;
}

/*
 * Opens a bare stream connection to the socket named by a live window's registry entry, adding no
 * framing of its own. Tests use it to write arbitrary bytes to a receiver.
 */
#include "tests/platform/ipc/RawConnection.h"

#include "platform/ipc/WindowRegistry.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ipc_test {

int ConnectTo(platform::ipc::HWND window) {
    auto entry = platform::ipc::registry::LiveEntry(window);
    if (!entry)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Value-initialization zeroed sun_path, and strncpy copies at most one byte less than its
    // size, so the path always stays terminated.
    std::strncpy(address.sun_path, entry->socketPath.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If socket fails, fd is already -1 and is returned as is; only a failed connect needs the
    // close.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace ipc_test

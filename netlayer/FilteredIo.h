#pragma once

#include "netlayer/FilterLibrary.h"
#include "netlayer/SocketState.h"

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

// The filter's calling order mapped onto descriptor calls: WSPSend before
// data goes out; for every receive WSPRecv, then either the filter's own
// bytes or a network read followed by WSPRecvCheck.
namespace netlayer {

// The network read one receive call stands for (recv, read, recvmsg...),
// always into one buffer of the provider's.
class NetworkRead {
public:
    virtual ssize_t Receive(char* buffer, std::size_t capacity, int flags) = 0;

protected:
    ~NetworkRead() = default;
};

enum class SendVerdict {
    kGoOn,   // the program's call goes out as made (after any bytes kept back before it)
    kKept,   // the bytes are kept back, or withheld for good: report them all sent
    kFailed, // fail the call with the error given
};

// Shows the filter an outgoing send on fd: its first non-empty buffer, or
// the bytes kept back with the new ones after them (no-op for anything but
// a TCP socket, or when no filter is installed; an installed filter that
// cannot be loaded fails the send). Kept-back bytes go out here once the
// filter has decided.
SendVerdict FilterOutgoing(int fd, const iovec* data, std::size_t count, int& error);

// A receive of up to the total length of dest into dest, honouring
// MSG_PEEK (the bytes stay for the next receive) and MSG_WAITALL.
ssize_t FilteredReceive(SocketState& state, const FilterExports& filter, const iovec* dest,
                        int destCount, int flags, NetworkRead& network);

// True when the next receive on fd returns without the network: bytes the
// filter produced are waiting, or it has a block page or end of data to
// hand out. Never blocks; may prepare those bytes.
bool ReadableWithoutNetwork(int fd);

} // namespace netlayer

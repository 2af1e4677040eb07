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

// Shows the filter the first bytes of an outgoing send on fd (no-op for
// anything but a TCP socket, or when no filter is installed). False when the
// send must be refused: the filter is installed but could not be loaded.
bool FilterOutgoing(int fd, const void* data, std::size_t size);

// A receive of up to the total length of dest into dest, honouring
// MSG_PEEK (the bytes stay for the next receive) and MSG_WAITALL.
ssize_t FilteredReceive(SocketState& state, const FilterExports& filter, const iovec* dest,
                        int destCount, int flags, NetworkRead& network);

// True when the next receive on fd returns without the network: bytes the
// filter produced are waiting, or it has a block page or end of data to
// hand out. Never blocks; may prepare those bytes.
bool ReadableWithoutNetwork(int fd);

} // namespace netlayer

#pragma once

// The interface of libvnetf.so towards the socket provider (libvnetlay.so).
//
// Loading and unloading (the library's DLLEntry work):
// - The provider loads the library with dlopen(RTLD_NOW | RTLD_LOCAL) and looks the
//   three exports up with dlsym. Load it lazily, at the first TCP send, never from a
//   constructor of the provider. Loading itself does no work.
// - Attach runs once per process, inside the first call of any export (other threads
//   calling meanwhile wait for it): it maps the shared block, opens the named mutex
//   "VigilorMutex", reads the settings and the block-page templates, makes sure the
//   tray agent runs (starting it when missing, without LD_PRELOAD in its environment)
//   and, when nobody is logged in, asks the agent to log a user in. That last request
//   can block the calling thread until a login dialog has closed. A failure at attach
//   does not fail the call: the library then answers every analysed request with its
//   error page.
// - Detach runs from the library's destructor (dlclose or process exit) when attach
//   ran: it unmaps the shared block and closes the mutex. The provider should keep
//   the library loaded until the process ends.
// - After fork the child keeps using the loaded library; the library reopens its
//   mutex in the child by itself.
//
// Calling order for one socket (the library relies on it):
// - A zero-filled SocketFilterContext per socket, created with the socket (or at the
//   first call) and kept until close. FState 0 means "pass everything".
// - WSPSend before each send of data, with the bytes about to go out.
// - For each receive: WSPRecv first. Result 1: receive from the network into the
//   first buffer, leaving its first *BytesReceived bytes free (the room: the library
//   puts there the unfinished line it held back from the read before, so the page
//   is scanned and handed out where the network put it; 0 when it asks for none),
//   and call WSPRecvCheck with the count of received bytes, 0 when the network
//   reported end of data. After a read behind a room, pass two buffers: the first
//   as WSPRecv got it, the second starting where the received bytes start. The
//   library may overwrite the first buffer and the count; the program gets the
//   buffer's first *BytesReceived bytes. A count it leaves at 0 after data arrived
//   means nothing for the program yet: receive again (WSPRecv first). Result 0: the
//   library put *BytesReceived bytes into the first buffer; hand them to the program
//   without receiving; 0 bytes means end of data (and stays so for that socket).
// - The first buffer may be the program's own: the library's output is then the
//   program's data with no copy between.
// - While a socket's state is 2 or 4, the library may have bytes for the program
//   that need no network: ask WSPRecv before reporting the socket not readable.
// - When the socket ends, call WSPRecvCheck with BufferCount 0 (Buffers and
//   BytesReceived may be null) when FResponse is not null: the library frees what it
//   kept for the socket.
// - Only the first buffer is ever written (the second only says where the received
//   bytes lie in it); BytesReceived never exceeds its len. The room is never more
//   than a quarter of the buffer. Calls for different sockets may run on several threads at once;
//   calls for one context must not overlap.
// - No exception leaves an export.
//
// What the provider does about a send, by the FState that WSPSend leaves:
// - fsRequestPending: the bytes begin a request (an HTTP head, a TLS
//   ClientHello) that is not complete yet. The provider keeps them back,
//   reports them sent, and calls WSPSend for the next send with the kept
//   bytes followed by the new ones (at most kRequestHeadLimit bytes in all:
//   at that size the library always decides). Once the state is another,
//   the kept bytes go out first, then the send as the program made it.
// - fsBlock: the request is blocked. Nothing of it goes out (the bytes kept
//   back neither): the provider reports the send made, and the block page
//   comes from the library.
// - fsRefused: the connection is refused (a blocked HTTPS host). This
//   send and every later one fail with ECONNRESET, nothing goes out, and the
//   socket is shut down in both directions.

#include <cstddef>
#include <cstdint>

// The states of SocketFilterContext::FState. The provider reads them too: a
// socket in fsBlock, fsBlockPageRest or fsDone gets its bytes from the
// library. The library keeps the state in the low seven bits.
enum TFilterState : std::int32_t {
    fsPass = 1,
    fsScanPage = 2,
    fsBlock = 3,
    fsBlockPageRest = 4,
    fsAllowed = 5,
    fsDone = 6,
    // The provider keeps the bytes back until the request is complete.
    fsRequestPending = 7,
    // The provider fails every send and shuts the connection down.
    fsRefused = 8,
};
inline constexpr std::int32_t kFilterStateMask = 0x7F;

extern "C" {

// One buffer of a scatter/gather array: a 32-bit length, then the bytes.
struct WSABUF {
    std::uint32_t len;
    char* buf;
};

// The provider's per-socket record. Only the named fields belong to the library; the
// provider may use the bytes of provider0..provider2 for its own purposes.
struct SocketFilterContext {
    std::uint8_t provider0[32];
    // 0 after each analysed request; 1 once the first chunk of the response was scanned.
    std::uint8_t FScanned;
    // The code page of the page being scanned (TPageCharset), 0 while unknown;
    // a notice cut into the page is written in it.
    std::uint8_t FPageCharset;
    // 1 when FLogId is the number of a visit posted to the agent (command
    // 21), 0 when it is a record number (command 6).
    std::uint8_t FLogIsVisit;
    std::uint8_t alignment0;
    // TFilterState as a 32-bit value; 0 = never set.
    std::int32_t FState;
    std::uint8_t provider1[4];
    // Block page 1..5 being delivered; 0 = none chosen yet.
    std::int32_t FPage;
    // Bytes of the rendered page already delivered.
    std::int32_t FPageOffset;
    std::uint8_t provider2[4];
    // The request's visit in the visit log (see FLogIsVisit); -1 after a
    // failed request.
    std::int32_t FLogId;
    // FUserId of the shared block when FState was last set.
    std::int32_t FStateUser;
    // The library's reader of the response it scans; null when there is none.
    void* FResponse;
};

// Analyses an outgoing request. Reserved: null, or the address the socket
// is connected to (a sockaddr of AF_INET or AF_INET6), which the provider
// gives while a connection's first bytes are decided (FState 0 or
// fsRequestPending): a ClientHello without a server name is checked by it.
__attribute__((visibility("default"))) void WSPSend(SocketFilterContext* Context, WSABUF* Buffers,
                                                    std::uint32_t BufferCount, void* Reserved);
// 1: receive from the network behind *BytesReceived bytes of room. 0: *BytesReceived
// bytes were put into the first buffer by the library (0 = end of data).
__attribute__((visibility("default"))) std::int32_t WSPRecv(SocketFilterContext* Context,
                                                            WSABUF* Buffers,
                                                            std::uint32_t BufferCount,
                                                            std::int32_t* BytesReceived);
// After a receive of *BytesReceived bytes into the first buffer, behind the room when
// BufferCount is 2 (0: the network's end of data); may overwrite the buffer and
// *BytesReceived. BufferCount 0: the socket ended. Always returns 0.
__attribute__((visibility("default"))) std::int32_t WSPRecvCheck(SocketFilterContext* Context,
                                                                 WSABUF* Buffers,
                                                                 std::uint32_t BufferCount,
                                                                 std::int32_t* BytesReceived);

using WSPSendProc = void (*)(SocketFilterContext*, WSABUF*, std::uint32_t, void*);
using WSPRecvProc = std::int32_t (*)(SocketFilterContext*, WSABUF*, std::uint32_t, std::int32_t*);
using WSPRecvCheckProc = std::int32_t (*)(SocketFilterContext*, WSABUF*, std::uint32_t,
                                          std::int32_t*);

} // extern "C"

static_assert(sizeof(SocketFilterContext) == 72);
static_assert(offsetof(SocketFilterContext, FScanned) == 32);
static_assert(offsetof(SocketFilterContext, FPageCharset) == 33);
static_assert(offsetof(SocketFilterContext, FLogIsVisit) == 34);
static_assert(offsetof(SocketFilterContext, FState) == 36);
static_assert(offsetof(SocketFilterContext, FPage) == 44);
static_assert(offsetof(SocketFilterContext, FPageOffset) == 48);
static_assert(offsetof(SocketFilterContext, FLogId) == 56);
static_assert(offsetof(SocketFilterContext, FStateUser) == 60);
static_assert(offsetof(SocketFilterContext, FResponse) == 64);

inline constexpr const char* kVnetfLibraryName = "libvnetf.so";

inline constexpr std::size_t kRequestHeadLimit = 64 * 1024;

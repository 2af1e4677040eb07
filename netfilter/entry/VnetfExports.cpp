#include "netfilter/entry/VnetfExports.h"

#include "netfilter/entry/DllEntry.h"
#include "netfilter/entry/RequestInspection.h"
#include "netfilter/entry/ResponseInspection.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"

#include <algorithm>
#include <exception>

// The three entry points: argument checks, and no exception ever leaves them.
namespace {

void ReportCaught(const char* routine, std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        netfilter::ShowCriticalError(routine, e.what());
    } catch (...) {
        netfilter::ShowCriticalError(routine, "Unknown exception.");
    }
}

// False when work raised (it was reported).
template <typename Work> bool Guarded(const char* routine, Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        try {
            ReportCaught(routine, std::current_exception());
        } catch (...) {
            // Reporting failed too; the host program must go on regardless.
        }
        return false;
    }
}

// A request whose analysis failed (a library that could not attach, no
// descriptors or memory left) is blocked, never let through undecided.
void BlockUndecided(SocketFilterContext& context) {
    if (context.FState == 0 || context.FState == netfilter::fsPass) {
        netfilter::SetFilterState(context, netfilter::fsBlock);
    }
}

// Where the received bytes lie in the first buffer: behind the room up to
// the second buffer's start, if there is one. False when that is not inside
// the first buffer.
bool RoomBeforeReceived(const WSABUF* buffers, std::uint32_t count, std::size_t& room) {
    room = 0;
    if (count < 2 || !buffers[1].buf) {
        return true;
    }
    if (buffers[1].buf < buffers[0].buf || buffers[1].buf > buffers[0].buf + buffers[0].len) {
        return false;
    }
    room = static_cast<std::size_t>(buffers[1].buf - buffers[0].buf);
    return true;
}

} // namespace

extern "C" void WSPSend(SocketFilterContext* Context, WSABUF* Buffers, std::uint32_t BufferCount,
                        void* Reserved) {
    netfilter::RunLoadWork();
    if (!Context || !Buffers || BufferCount == 0 || !Buffers[0].buf || Buffers[0].len == 0) {
        return;
    }
    if (!Guarded("WSPSend", [&] {
            netfilter::FilterSend(*Context, Buffers[0], static_cast<const sockaddr*>(Reserved));
        })) {
        BlockUndecided(*Context);
    }
}

extern "C" std::int32_t WSPRecv(SocketFilterContext* Context, WSABUF* Buffers,
                                std::uint32_t BufferCount, std::int32_t* BytesReceived) {
    netfilter::RunLoadWork();
    if (!Context || !Buffers || BufferCount == 0 || !Buffers[0].buf || !BytesReceived) {
        return 1;
    }
    std::int32_t result = 1;
    *BytesReceived = 0; // no room asked for unless the state says so
    Guarded("WSPRecv",
            [&] { result = netfilter::FilterRecv(*Context, Buffers[0], *BytesReceived); });
    return result;
}

extern "C" std::int32_t WSPRecvCheck(SocketFilterContext* Context, WSABUF* Buffers,
                                     std::uint32_t BufferCount, std::int32_t* BytesReceived) {
    netfilter::RunLoadWork();
    if (Context && BufferCount == 0) {
        netfilter::ReleaseResponse(*Context);
        return 0;
    }
    if (!Context || !Buffers || !Buffers[0].buf || !BytesReceived) {
        return 0;
    }
    std::size_t room = 0;
    if (!RoomBeforeReceived(Buffers, BufferCount, room)) {
        return 0;
    }
    *BytesReceived = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        *BytesReceived, 0, static_cast<std::int64_t>(Buffers[0].len - room)));
    Guarded("WSPRecvCheck",
            [&] { netfilter::FilterRecvCheck(*Context, Buffers[0], room, *BytesReceived); });
    return 0;
}

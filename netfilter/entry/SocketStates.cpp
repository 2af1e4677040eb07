#include "netfilter/entry/SocketStates.h"

#include "netfilter/entry/AgentCalls.h"
#include "netfilter/entry/ResponseInspection.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/http/BlockPages.h"

#include <cstring>

namespace netfilter {

namespace {
bool IsOneOf(std::int32_t state, std::initializer_list<TFilterState> states) {
    for (TFilterState s : states) {
        if (state == s) {
            return true;
        }
    }
    return false;
}

// Pages 2 and 3 are due to the time or the user; 5 to a library error; 6
// and 7 to a session where no agent can run.
std::int32_t ChooseBlockPage() {
    if (std::int32_t page = Lib().NoAgentPage) {
        return page;
    }
    if (Lib().FilterErrorFlag) {
        return bpError;
    }
    return SharedView().FUserId == -1 ? bpNoUser : bpBlocked;
}
// A change of user scans the page for the new user, but only with a word
// list at hand: a request blocked because the list could not be had stays
// blocked (its page goes on), an allowed one is blocked.
void ReopenForNewUser(SocketFilterContext& context) {
    if (!WordListMissing()) {
        SetFilterState(context, fsScanPage);
    } else if (context.FState == fsAllowed) {
        SetFilterState(context, fsBlock);
    } else {
        context.FStateUser = SharedView().FUserId;
    }
}
} // namespace

std::int32_t FilterRecv(SocketFilterContext& context, const WSABUF& buffer,
                        std::int32_t& bytesReceived) {
    const foundation::SharedBlock& block = SharedView();
    if (block.FIsParent) {
        return 1;
    }
    if (context.FStateUser != block.FUserId &&
        IsOneOf(context.FState, {fsBlock, fsAllowed, fsDone})) {
        ReopenForNewUser(context);
    }
    bool exceeded = TimeExceeded();
    Lib().TimeWasExceeded = exceeded;
    switch (context.FState & kFilterStateMask) {
    case fsPass:
        if (!exceeded) {
            return 1;
        }
        bytesReceived = 0;
        return 0;
    case fsScanPage:
        if (!exceeded && ResponseWaiting(context)) {
            bytesReceived = DeliverResponse(context, buffer);
            return 0;
        }
        if (exceeded && ResponseUnderWay(context)) {
            // The page has begun: it ends here; the next request gets the time page.
            ReleaseResponse(context);
            SetFilterState(context, fsDone);
            bytesReceived = 0;
            return 0;
        }
        if (!exceeded) {
            bytesReceived = ReceiveRoom(context, buffer.len);
            return 1;
        }
        [[fallthrough]];
    case fsAllowed: {
        if (!exceeded) {
            return 1;
        }
        ReleaseResponse(context);
        PagePiece piece = StartBlockPage(context, buffer, 0, bpTime);
        bytesReceived = piece.bytesInBuffer;
        if (piece.pageDone) {
            SetFilterState(context, fsDone);
        } else {
            // The rest of the time page follows: keep its page and offset.
            context.FState = fsBlock;
            context.FStateUser = block.FUserId;
        }
        return 0;
    }
    case fsBlock: {
        PagePiece piece = context.FPage != 0
                              ? InjectBlockPage(context, buffer, 0)
                              : StartBlockPage(context, buffer, 0, ChooseBlockPage());
        bytesReceived = piece.bytesInBuffer;
        if (piece.pageDone) {
            SetFilterState(context, fsDone);
        }
        return 0;
    }
    case fsBlockPageRest:
        // The rest of a cut page needs nothing more from the network.
        bytesReceived = DeliverResponse(context, buffer);
        return 0;
    case fsDone:
        bytesReceived = 0;
        return 0;
    default:
        return 1;
    }
}

void FilterRecvCheck(SocketFilterContext& context, const WSABUF& buffer, std::size_t room,
                     std::int32_t& bytesReceived) {
    const foundation::SharedBlock& block = SharedView();
    bool inPlace = !block.FIsParent && context.FState == fsScanPage && InPlaceRoom(context) == room;
    if (room > 0 && !inPlace) {
        // The room went unused (the socket's state changed since WSPRecv):
        // the bytes move to the buffer's start.
        std::memmove(buffer.buf, buffer.buf + room, static_cast<std::size_t>(bytesReceived));
        room = 0;
    }
    if (block.FIsParent) {
        return;
    }
    if (context.FStateUser != block.FUserId && IsOneOf(context.FState, {fsBlock, fsDone})) {
        ReopenForNewUser(context);
    }
    switch (context.FState) {
    case fsScanPage:
        ScanResponse(context, buffer, room, bytesReceived);
        break;
    case fsBlockPageRest:
        bytesReceived = DeliverResponse(context, buffer);
        break;
    default:
        break;
    }
}

} // namespace netfilter

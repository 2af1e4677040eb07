/*
 * Sets a socket's filter state and feeds it a block page piece by piece. StartBlockPage records
 * the page and rewinds the offset; InjectBlockPage then renders that page from its template with
 * the current user name, install folder and last error text, copies the next piece into the first
 * buffer and reports when the offset has reached the end.
 */
#include "netfilter/entry/FilterState.h"

#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/http/BlockPages.h"
#include "netfilter/http/PageCharset.h"

#include <string>

namespace netfilter {

namespace {
PageValues CurrentPageValues() {
    return {SharedView().FUserName.Get(), Lib().InstallFolder, LastErrorText()};
}
} // namespace

void SetFilterState(SocketFilterContext& context, TFilterState state) {
    context.FState = state;
    context.FStateUser = SharedView().FUserId;
    if (state == fsBlock) {
        context.FPage = 0;
        context.FPageOffset = 0;
    }
}

PagePiece StartBlockPage(SocketFilterContext& context, const WSABUF& buffer, std::int32_t position,
                         std::int32_t page) {
    context.FPage = page;
    context.FPageOffset = 0;
    return InjectBlockPage(context, buffer, position);
}

PagePiece InjectBlockPage(SocketFilterContext& context, const WSABUF& buffer,
                          std::int32_t position) {
    std::string rendered;
    if (context.FPage >= 1 && context.FPage <= kBlockPageCount) {
        rendered = RenderBlockPage(context.FPage, Lib().BlockPageTemplates[context.FPage],
                                   CurrentPageValues());
    }
    // A page with a header of its own is a whole response; the cut-in one
    // goes on in the code page of the page it ends.
    if (context.FPage == bpInPage) {
        rendered = ToPageCharset(rendered, PageCharset(context.FPageCharset));
    }
    // Each piece comes from a fresh rendering, so the offset counts into this one. A page number
    // outside 1..kBlockPageCount renders empty, so with offset 0 the page is done at once.
    std::int32_t bytes =
        CopyPagePiece({buffer.buf, buffer.len}, position, rendered, context.FPageOffset);
    return {bytes, context.FPageOffset >= static_cast<std::int64_t>(rendered.size())};
}

} // namespace netfilter

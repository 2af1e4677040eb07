/*
 * Decides what happens to an outgoing HTTP request and scans the response of a page kept for
 * scanning. FilterSend parses the request, acting only on GET and POST. It lets pass-through hosts
 * and parent sessions through, and blocks when the shared block, user check or error flag fails.
 * It then blocks on a listed word in the decoded query, asks the agent about the URL, and falls
 * back to the file extension when the agent does not know it. ScanResponse lower-cases each
 * received chunk, notes its charset, and cuts the response with a block page at the first line
 * holding a listed word, updating the log row FilterSend made.
 */
#include "netfilter/RequestInspection.h"

#include "foundation/core/AgentChannel.h"
#include "netfilter/AgentCalls.h"
#include "netfilter/AnsiText.h"
#include "netfilter/HttpText.h"
#include "netfilter/PageCharset.h"
#include "netfilter/SocketStates.h"
#include "netfilter/VnetfCommon.h"

#include <algorithm>

namespace netfilter {

namespace {
constexpr std::size_t kMetaKeywordsLength = 1024;
constexpr int kUrlUnknown = 0;
constexpr int kUrlBlocked = 1;
constexpr int kUrlAllowed = 2;

// An empty tail never matches, so an empty pass-through entry cannot let every host through.
bool EndsWith(std::string_view text, std::string_view tail) {
    return !tail.empty() && text.size() >= tail.size() &&
           text.substr(text.size() - tail.size()) == tail;
}

bool IsPassThroughHost(std::string_view lowerHost) {
    const auto& domains = Lib().PassThroughDomains;
    return std::any_of(domains.begin(), domains.end(),
                       [&](const std::string& domain) { return EndsWith(lowerHost, domain); });
}

std::string ExtensionOf(std::string_view document) {
    std::size_t dot = document.rfind('.');
    // The extension keeps its dot and is upper-cased: "a.b.html" gives ".HTML", and a document
    // without a dot gives empty.
    return dot == std::string_view::npos ? std::string() : UpperCase(document.substr(dot));
}

bool IsPageExtension(std::string_view ext) {
    const auto& list = PageExtList();
    // An empty extension counts as a page, so an address ending in "/" is scanned.
    return ext.empty() || std::find(list.begin(), list.end(), ext) != list.end();
}

void LogRequest(SocketFilterContext& context, const std::string& fullAddress,
                const std::string& category) {
    // The agent's reply becomes the log row id; BlockResponse updates that row only when the id is
    // positive.
    context.FLogId = AskAgent(foundation::acAddURLToLog, fullAddress, category, 0);
}

// 0 unknown, 1 blocked, 2 allowed; an unanswered request counts as blocked.
int CheckUrlWithAgent(const std::string& address, std::string& category) {
    std::int32_t result = AskAgent(foundation::acCanOpenURL, address, category, 0);
    if (result == -1) {
        category.clear();
        return kUrlBlocked;
    }
    category = AgentCategory();
    // Only the low byte is the verdict; for example, a reply of 0x102 gives 2, allowed.
    return result & 0xFF;
}

// The rest of a request that the agent knows nothing about: its file type.
void DecideByFileType(SocketFilterContext& context, const AnalysedRequest& request,
                      const FilterLists& lists) {
    // A blocked extension is checked before the page list and is logged with category "F".
    if (lists.IsBlockedExtension(request.extension)) {
        LogRequest(context, request.fullAddress, "F");
        SetFilterState(context, fsBlock);
    } else if (IsPageExtension(request.extension)) {
        // JavaScript files are scanned but never logged.
        if (request.extension != kJavaScriptExt) {
            LogRequest(context, request.fullAddress, "");
        }
        SetFilterState(context, fsScanPage);
    } else {
        SetFilterState(context, fsPass);
    }
}

void BlockResponse(SocketFilterContext& context, const WSABUF& buffer, std::int32_t& bytesReceived,
                   bool firstChunk, std::int32_t lineStart, const std::string& category) {
    // On the first chunk nothing has reached the program yet, so the whole page goes from offset
    // 0. Later, the notice starts at the offset of the hit line, and the lines before it stay.
    PagePiece piece = firstChunk ? StartBlockPage(context, buffer, 0, bpBlocked)
                                 : StartBlockPage(context, buffer, lineStart, bpInPage);
    bytesReceived = piece.bytesInBuffer;
    // A page that does not fit in this buffer goes on through later receives in fsBlockPageRest.
    SetFilterState(context, piece.pageDone ? fsDone : fsBlockPageRest);
    if (context.FLogId > 0) {
        AskAgent(foundation::acUpdateURLLog, category, {}, context.FLogId);
    }
}

// The listed word that blocks a line: first in the meta keywords, then anywhere.
bool FindBlockingWord(const FilterLists& lists, std::string_view line, std::string& category) {
    // For a line with "meta" and "keywords", at most 1024 bytes from "keywords" are checked
    // against the query list first. So a query-only ("M") word in the keywords blocks the page,
    // though the same word elsewhere in the body would not.
    if (line.find("meta") != std::string_view::npos) {
        std::size_t keywords = line.find("keywords");
        if (keywords != std::string_view::npos &&
            lists.FindListedWord(TWordListId::QueryWordList,
                                 line.substr(keywords, kMetaKeywordsLength), category)) {
            return true;
        }
    }
    return lists.FindListedWord(TWordListId::PageWordList, line, category);
}
} // namespace

bool AnalyseRequest(std::string_view data, AnalysedRequest& request) {
    std::size_t pos = 0;
    RequestTokens tokens;
    // The first call reads the request line, and pos moves on so later calls read header lines.
    ReadRequestTokens(data, pos, tokens);
    std::string method = UpperCase(TokenAt(tokens, 0));
    if (method != "GET" && method != "POST") {
        return false;
    }
    RequestTarget target = ParseRequestTarget(TokenAt(tokens, 1));
    request.host = target.host;
    // A target with no host falls back to the first Host header; the host stays empty when there
    // is none.
    if (request.host.empty()) {
        while (ReadRequestTokens(data, pos, tokens)) {
            if (UpperCase(TokenAt(tokens, 0)) == "HOST:") {
                request.host = TokenAt(tokens, 1);
                break;
            }
        }
    }
    std::string protocol = target.protocol.empty() ? "http" : target.protocol;
    request.address = protocol + "://" + request.host + target.path + target.document;
    request.fullAddress = request.address + target.query;
    std::string_view query = target.query;
    if (!query.empty()) {
        query.remove_prefix(1);
    }
    request.decodedQuery = AnsiLowerCase(UrlDecode(query));
    request.extension = ExtensionOf(target.document);
    return true;
}

void FilterSend(SocketFilterContext& context, const WSABUF& buffer) {
    // The state is preset to pass, so every early return below that does not set a state lets the
    // traffic through untouched.
    SetFilterState(context, fsPass);
    AnalysedRequest request;
    if (!AnalyseRequest(std::string_view(buffer.buf, buffer.len), request)) {
        return;
    }
    if (IsPassThroughHost(AnsiLowerCase(request.host))) {
        return;
    }
    // Without the shared block or a user passing CheckUser, every request is blocked.
    if (!SharedBlockView() || !CheckUser()) {
        SetFilterState(context, fsBlock);
        return;
    }
    if (SharedView().FIsParent) {
        return;
    }
    if (Lib().FilterErrorFlag) {
        SetFilterState(context, fsBlock);
        return;
    }
    TimeTick();
    context.FScanned = 0;
    // A response of this request must never update the log row of an earlier one.
    context.FLogId = 0;
    // Holding the shared_ptr keeps these lists alive for the whole check, even if newer lists are
    // installed meanwhile.
    std::shared_ptr<const FilterLists> lists = CurrentLists();
    std::string category;
    if (lists->FindListedWord(TWordListId::QueryWordList, request.decodedQuery, category)) {
        SetFilterState(context, fsBlock);
        // A query holding the marker word is blocked but not logged.
        if (request.decodedQuery.find(kMarkerWord) == std::string::npos) {
            LogRequest(context, request.fullAddress, category);
        }
        return;
    }
    switch (CheckUrlWithAgent(request.address, category)) {
    case kUrlBlocked:
        SetFilterState(context, fsBlock);
        LogRequest(context, request.fullAddress, category);
        break;
    case kUrlAllowed:
        SetFilterState(context, fsAllowed);
        break;
    case kUrlUnknown:
        DecideByFileType(context, request, *lists);
        break;
    // Any other verdict leaves the state at fsPass.
    default:
        break;
    }
}

void ScanResponse(SocketFilterContext& context, const WSABUF& buffer, std::int32_t& bytesReceived) {
    // FilterSend zeroes FScanned for each request, so only the first chunk after a request sees 0.
    const bool firstChunk = context.FScanned == 0;
    context.FScanned = 1;
    const auto capacity = static_cast<std::int64_t>(buffer.len);
    // A negative count becomes 0, and a count beyond the buffer is capped at its length.
    const auto length =
        static_cast<std::size_t>(std::clamp<std::int64_t>(bytesReceived, 0, capacity));
    // Line ends are the same in the lower-cased copy, so its lines are the lines.
    const std::string lowered = AnsiLowerCase(std::string_view(buffer.buf, length));
    if (firstChunk) {
        // Resetting on the first chunk lets each response settle its own charset.
        context.FPageCharset = pcUnknown;
    }
    NotePageCharset(context, lowered);
    std::shared_ptr<const FilterLists> lists = CurrentLists();
    std::size_t pos = 0;
    std::size_t lineStart = 0;
    std::string_view line;
    std::string category;
    while (ReadResponseLine(lowered, line, pos)) {
        if (FindBlockingWord(*lists, line, category)) {
            BlockResponse(context, buffer, bytesReceived, firstChunk,
                          static_cast<std::int32_t>(lineStart), category);
            return;
        }
        // lineStart is where the current line began, and so where a notice for a hit in it would
        // start.
        lineStart = pos;
    }
}

} // namespace netfilter

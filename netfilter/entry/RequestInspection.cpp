#include "netfilter/entry/RequestInspection.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/CanonicalHost.h"
#include "netfilter/entry/AgentCalls.h"
#include "netfilter/entry/FilterState.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/http/HttpText.h"
#include "netfilter/http/RequestHead.h"
#include "netfilter/http/TlsClientHello.h"
#include "netfilter/wordsearch/AnsiText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace netfilter {

namespace {
constexpr std::size_t kShortestRequest = 5;
constexpr int kUrlUnknown = 0;
constexpr int kUrlBlocked = 1;
constexpr int kUrlAllowed = 2;

// The system's own sites: the domains themselves and their subdomains.
bool IsPassThroughHost(std::string_view host) {
    const auto& domains = Lib().PassThroughDomains;
    return std::any_of(domains.begin(), domains.end(), [&](const std::string& domain) {
        return !domain.empty() && host.ends_with(domain) &&
               (host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.');
    });
}

std::string ExtensionOf(std::string_view document) {
    std::size_t dot = document.rfind('.');
    return dot == std::string_view::npos ? std::string() : UpperCase(document.substr(dot));
}

bool IsPageExtension(std::string_view ext) {
    const auto& list = PageExtList();
    return ext.empty() || std::find(list.begin(), list.end(), ext) != list.end();
}

// Posted, so the program does not wait for the log; a post that fails is
// sent as before, which also starts a missing agent.
void LogRequest(SocketFilterContext& context, const std::string& fullAddress,
                const std::string& category) {
    std::int32_t visit = PostVisit(fullAddress, category);
    context.FLogIsVisit = visit > 0 ? 1 : 0;
    context.FLogId =
        visit > 0 ? visit : AskAgent(foundation::acAddURLToLog, fullAddress, category, 0);
}

// 0 unknown, 1 blocked, 2 allowed; an unanswered request counts as blocked.
int CheckUrlWithAgent(const std::string& address, std::string& category) {
    std::int32_t result = AskCanOpenURL(address);
    if (result == -1) {
        category.clear();
        return kUrlBlocked;
    }
    category = AgentCategory();
    return result & 0xFF;
}

// The rest of a request that the agent knows nothing about: its file type.
void DecideByFileType(SocketFilterContext& context, const AnalysedRequest& request,
                      const FilterLists& lists) {
    if (lists.IsBlockedExtension(request.extension)) {
        LogRequest(context, request.fullAddress, "F");
        SetFilterState(context, fsBlock);
    } else if (IsPageExtension(request.extension)) {
        if (request.extension != kJavaScriptExt) {
            LogRequest(context, request.fullAddress, "");
        }
        SetFilterState(context, fsScanPage);
    } else {
        SetFilterState(context, fsPass);
    }
}

std::string MethodOf(std::string_view data) {
    std::size_t pos = 0;
    RequestTokens tokens;
    ReadRequestTokens(data, pos, tokens);
    return UpperCase(TokenAt(tokens, 0));
}

bool IsAnalysedMethod(const std::string& method) {
    return method == "GET" || method == "POST";
}

// A proxy's tunnel: "CONNECT host:port".
bool IsTunnelMethod(const std::string& method) {
    return method == "CONNECT";
}
} // namespace

bool AnalyseRequest(std::string_view data, AnalysedRequest& request) {
    std::size_t pos = 0;
    RequestTokens tokens;
    ReadRequestTokens(data, pos, tokens);
    if (!IsAnalysedMethod(UpperCase(TokenAt(tokens, 0)))) {
        return false;
    }
    RequestTarget target = ParseRequestTarget(TokenAt(tokens, 1));
    request.host = foundation::CanonicalHost(target.host.empty() ? HeaderValue(data, "Host")
                                                                 : std::string_view(target.host));
    std::string_view protocol =
        target.protocol.empty() ? std::string_view("http") : std::string_view(target.protocol);
    std::string& address = request.address;
    address.reserve(protocol.size() + 3 + request.host.size() + target.path.size() +
                    target.document.size());
    address.append(protocol).append("://").append(request.host);
    address.append(target.path).append(target.document);
    request.fullAddress.reserve(address.size() + target.query.size());
    request.fullAddress.append(address).append(target.query);
    std::string_view query = target.query;
    if (!query.empty()) {
        query.remove_prefix(1);
    }
    request.decodedQuery = AnsiLowerCase(UrlDecode(query));
    request.extension = ExtensionOf(target.document);
    return true;
}

namespace {
// Checks that every request of a child goes through before its address is
// looked up: false when the state is decided (passed or stopped) already.
bool ChildRequestGoesOn(SocketFilterContext& context, std::string_view host, TFilterState stop) {
    if (IsPassThroughHost(host)) {
        return false;
    }
    if (!SharedBlockView() || !CheckUser()) {
        SetFilterState(context, stop);
        return false;
    }
    if (SharedView().FIsParent) {
        return false;
    }
    // A filter that could not have its word list cannot scan: it blocks.
    if (Lib().FilterErrorFlag || WordListMissing()) {
        SetFilterState(context, stop);
        return false;
    }
    TimeTick();
    return true;
}

// An HTTPS host is checked as the address "https://host/" and counted like
// a page request; a blocked one is logged and refused, since no page can be
// put into TLS. An unlisted one is logged when logUnlisted.
void CheckHttpsHost(SocketFilterContext& context, const std::string& host, bool logUnlisted) {
    SetFilterState(context, fsPass);
    if (host.empty() || !ChildRequestGoesOn(context, host, fsRefused)) {
        return;
    }
    context.FScanned = 0;
    context.FLogId = 0;
    const std::string address = "https://" + host + "/";
    std::string category;
    switch (CheckUrlWithAgent(address, category)) {
    case kUrlBlocked:
        LogRequest(context, address, category);
        SetFilterState(context, fsRefused);
        break;
    case kUrlUnknown:
        if (logUnlisted) {
            LogRequest(context, address, "");
        }
        break;
    default:
        break;
    }
}

// An IPv4 address as "a.b.c.d", an IPv6 one in brackets; empty for others.
std::string AddressHost(const sockaddr* peer) {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer && peer->sa_family == AF_INET &&
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, text,
                    sizeof text)) {
        return text;
    }
    if (peer && peer->sa_family == AF_INET6 &&
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, text,
                    sizeof text)) {
        return "[" + std::string(text) + "]";
    }
    return {};
}

// The server name of a ClientHello; one without a name (an address typed as
// a number) is checked by the address it goes to.
void CheckServerName(SocketFilterContext& context, const std::string& serverName,
                     const sockaddr* peer) {
    std::string host =
        serverName.empty() ? AddressHost(peer) : foundation::CanonicalHost(serverName);
    CheckHttpsHost(context, host, true);
}

// A proxy's tunnel is judged by its target; one that is not refused opens as
// a connection of its own, whose first bytes (a ClientHello, a request) are
// judged in turn. That ClientHello logs the visit, so the tunnel logs only a
// blocked target: one visit, one row. A target that names no host is refused.
void CheckTunnel(SocketFilterContext& context, std::string_view data, bool oversized) {
    std::size_t pos = 0;
    RequestTokens tokens;
    ReadRequestTokens(data, pos, tokens);
    std::string_view target = TokenAt(tokens, 1);
    std::string host = foundation::CanonicalHost(target);
    if (oversized || host.empty() || target.find('/') != std::string::npos) {
        SetFilterState(context, fsPass);
        if (ChildRequestGoesOn(context, {}, fsRefused)) {
            SetFilterState(context, fsRefused);
        }
        return;
    }
    CheckHttpsHost(context, host, false);
    if (context.FState == fsPass) {
        context.FState = 0;
    }
}

// The first send of a connection that begins a TLS handshake; true when
// the state is decided by it.
bool DecideTlsStart(SocketFilterContext& context, std::string_view data, const sockaddr* peer) {
    // Only a connection's first bytes can be its ClientHello.
    if (context.FState != 0 && context.FState != fsRequestPending) {
        return false;
    }
    std::string serverName;
    switch (ReadClientHello(data, serverName)) {
    case ClientHelloRead::NotClientHello:
        return false;
    case ClientHelloRead::Incomplete:
        if (data.size() < kRequestHeadLimit) {
            SetFilterState(context, fsRequestPending);
            return true;
        }
        [[fallthrough]];
    case ClientHelloRead::Malformed:
        SetFilterState(context, fsPass);
        if (ChildRequestGoesOn(context, {}, fsRefused)) {
            SetFilterState(context, fsRefused);
        }
        return true;
    case ClientHelloRead::Complete:
        CheckServerName(context, serverName, peer);
        return true;
    }
    return false;
}

// Analyses one request whose head is complete, or cut at the size limit
// (oversized: such a request of a child is blocked).
void AnalyseHttpRequest(SocketFilterContext& context, std::string_view data, bool oversized) {
    SetFilterState(context, fsPass);
    AnalysedRequest request;
    if (!AnalyseRequest(data, request) || !ChildRequestGoesOn(context, request.host, fsBlock)) {
        return;
    }
    if (oversized) {
        SetFilterState(context, fsBlock);
        return;
    }
    context.FScanned = 0;
    // A response of this request must never update the log row of an earlier one.
    context.FLogId = 0;
    std::shared_ptr<const FilterLists> lists = CurrentLists();
    std::string category;
    if (lists->FindListedWord(TWordListId::QueryWordList, request.decodedQuery, category)) {
        SetFilterState(context, fsBlock);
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
    default:
        break;
    }
}

// The first bytes of a GET or POST, too few to say more.
bool BeginsAnalysedMethod(std::string_view data) {
    std::string start = UpperCase(data);
    for (std::string_view method : {"GET ", "POST ", "CONNECT "}) {
        if (method.starts_with(start) || start.starts_with(method)) {
            return true;
        }
    }
    return false;
}

void AnalyseOutgoing(SocketFilterContext& context, std::string_view data, const sockaddr* peer) {
    if (context.FState == fsRefused || DecideTlsStart(context, data, peer)) {
        return;
    }
    // A send this short is no request (the state stays), unless it begins
    // the connection's first one.
    if (data.size() <= kShortestRequest) {
        bool opening = context.FState == 0 || context.FState == fsRequestPending;
        if (opening && BeginsAnalysedMethod(data)) {
            SetFilterState(context, fsRequestPending);
        } else if (context.FState == fsRequestPending) {
            SetFilterState(context, fsPass);
        }
        return;
    }
    // Bytes that begin no request (a request body, TLS records, other
    // protocols) leave the decision of the request they belong to.
    if (!StartsRequestLine(data)) {
        if (context.FState == fsRequestPending) {
            SetFilterState(context, fsPass); // what began like a request is none
        }
        return;
    }
    const std::string method = MethodOf(data);
    bool tunnel = IsTunnelMethod(method);
    bool awaitsHead = (tunnel || IsAnalysedMethod(method)) && AwaitsRequestHead(data);
    if (awaitsHead && data.size() < kRequestHeadLimit) {
        SetFilterState(context, fsRequestPending);
        return;
    }
    if (tunnel) {
        CheckTunnel(context, data, awaitsHead);
    } else {
        AnalyseHttpRequest(context, data, awaitsHead);
    }
}

// After a failure the socket must not stay open: an HTTP request is
// blocked, a TLS connection refused.
void StopAfterFailure(SocketFilterContext& context, std::string_view data) noexcept {
    TFilterState state = fsBlock;
    try {
        std::string serverName;
        if (ReadClientHello(data, serverName) != ClientHelloRead::NotClientHello) {
            state = fsRefused;
        }
        SetFilterState(context, state);
    } catch (...) {
        context.FState = state;
        context.FPage = 0;
        context.FPageOffset = 0;
    }
}
} // namespace

void FilterSend(SocketFilterContext& context, const WSABUF& buffer, const sockaddr* peer) {
    std::string_view data(buffer.buf, buffer.len);
    try {
        AnalyseOutgoing(context, data, peer);
    } catch (...) {
        StopAfterFailure(context, data);
        throw;
    }
}

} // namespace netfilter

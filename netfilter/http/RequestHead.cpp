#include "netfilter/http/RequestHead.h"

#include "netfilter/http/HttpText.h"
#include "platform/sysroot/AsciiText.h"

namespace netfilter {
namespace {

// Longer than any method a server knows; a longer run of letters is no method.
constexpr std::size_t kLongestMethod = 24;

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The scans below go byte by byte: the standard library's set searches call
// memchr once for every byte, and a request head is searched several times.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view WithoutBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The first CR or LF from `from` on; npos when there is none.
std::size_t LineEnd(std::string_view data, std::size_t from) {
    for (std::size_t at = from; at < data.size(); ++at)
        if (IsLineEnd(data[at]))
            return at;
    return std::string_view::npos;
}

// The first byte from `from` on that is no CR or LF; npos when there is none.
std::size_t LineStart(std::string_view data, std::size_t from) {
    for (std::size_t at = from; at < data.size(); ++at)
        if (!IsLineEnd(data[at]))
            return at;
    return std::string_view::npos;
}

std::size_t RequestLineStart(std::string_view data) {
    std::size_t start = LineStart(data, 0);
    return start == std::string_view::npos ? data.size() : start;
}

// Where the blank line that ends the head begins (a LF followed by an
// optional CR and a LF), searched from the request line's end; npos when
// the data ends first.
std::size_t RequestHeadEnd(std::string_view data, std::size_t from) {
    for (std::size_t lf = data.find('\n', from); lf != std::string_view::npos;
         lf = data.find('\n', lf + 1)) {
        std::size_t next = lf + 1;
        if (next < data.size() && data[next] == '\r')
            ++next;
        if (next < data.size() && data[next] == '\n')
            return lf;
    }
    return std::string_view::npos;
}

} // namespace

bool StartsRequestLine(std::string_view data) {
    std::size_t pos = RequestLineStart(data);
    std::size_t methodEnd = pos;
    while (methodEnd < data.size() && methodEnd - pos <= kLongestMethod &&
           IsLetter(data[methodEnd]))
        ++methodEnd;
    return methodEnd > pos && methodEnd - pos <= kLongestMethod && methodEnd < data.size() &&
           data[methodEnd] == ' ';
}

bool AwaitsRequestHead(std::string_view data) {
    std::size_t start = RequestLineStart(data);
    std::size_t lineEnd = LineEnd(data, start);
    if (lineEnd == std::string_view::npos)
        return true;
    std::string_view line = WithoutBlanks(data.substr(start, lineEnd - start));
    std::size_t lastBlank = line.find_last_of(' ');
    std::string_view version =
        lastBlank == std::string_view::npos ? std::string_view() : line.substr(lastBlank + 1);
    if (!platform::SameTextAscii(version.substr(0, 5), "HTTP/"))
        return false;
    return RequestHeadEnd(data, lineEnd) == std::string_view::npos;
}

std::string_view HeaderValue(std::string_view data, std::string_view name) {
    std::size_t start = RequestLineStart(data);
    std::size_t pos = LineEnd(data, start);
    if (pos == std::string_view::npos)
        return {};
    std::size_t end = RequestHeadEnd(data, pos);
    std::string_view fields = data.substr(0, end == std::string_view::npos ? data.size() : end);
    while (pos < fields.size()) {
        pos = LineStart(fields, pos);
        if (pos == std::string_view::npos)
            break;
        std::size_t lineEnd = LineEnd(fields, pos);
        // A last line the data cuts off may still grow: it is not a field yet.
        if (lineEnd == std::string_view::npos && end == std::string_view::npos)
            break;
        std::string_view line = fields.substr(pos, lineEnd - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            platform::SameTextAscii(WithoutBlanks(line.substr(0, colon)), name))
            return WithoutBlanks(line.substr(colon + 1));
        pos = lineEnd;
    }
    return {};
}

} // namespace netfilter

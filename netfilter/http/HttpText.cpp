/*
 * Reads request and response lines as views into the received bytes, without copying them.
 * ReadRequestTokens and ReadResponseLine move a caller-held position forward and leave it on the
 * line end, which the next call skips. ResponseLinesEnd and ResponseLineStart work out where such
 * reads will leave that position. ParseRequestTarget and UrlDecode take a request target apart.
 */
#include "netfilter/http/HttpText.h"

#include "platform/codepage/HexDigit.h"

#include <cstring>

namespace netfilter {

namespace {
// Only a line's first two words are ever looked at (method and target, header
// name and value); a long binary send must not turn into a list of words.
constexpr std::size_t kKeptTokens = 2;

// The whole run of CR and LF is skipped, so CRLF pairs and blank lines between lines are passed
// over alike.
void SkipLineEnds(std::string_view data, std::size_t& pos) {
    while (pos < data.size() && IsLineEnd(data[pos])) {
        ++pos;
    }
}
} // namespace

bool ReadRequestTokens(std::string_view data, std::size_t& pos, RequestTokens& tokens) {
    tokens.clear();
    tokens.reserve(kKeptTokens);
    SkipLineEnds(data, pos);
    std::size_t tokenStart = pos;
    for (; pos < data.size(); ++pos) {
        char c = data[pos];
        if (c == ' ' || IsLineEnd(c)) {
            // A second blank in a row gives an empty word, which is skipped; words after the
            // second are not stored, but the scan goes on to the line end.
            if (pos > tokenStart && tokens.size() < kKeptTokens) {
                tokens.emplace_back(data.substr(tokenStart, pos - tokenStart));
            }
            tokenStart = pos + 1;
            if (IsLineEnd(c)) {
                return true;
            }
        }
    }
    // A word is stored only at a blank or a line end, so with "GET /a" and no line end the tokens
    // are just "GET".
    return false;
}

std::string_view TokenAt(const RequestTokens& tokens, std::size_t i) {
    return i < tokens.size() ? tokens[i] : std::string_view();
}

// Pages end their lines with LF mostly: the line feed is looked for first,
// then a carriage return before it.
bool ReadResponseLine(std::string_view data, std::string_view& line, std::size_t& pos) {
    SkipLineEnds(data, pos);
    std::size_t start = pos;
    const char* begin = data.data() + start;
    std::size_t rest = data.size() - start;
    const void* lf = std::memchr(begin, '\n', rest);
    // Without a LF the line runs to the end of the data.
    std::size_t length = lf ? static_cast<const char*>(lf) - begin : rest;
    // The CR search covers only the bytes before the LF, so "abc\r\n" gives "abc" with pos on the
    // CR.
    if (const void* cr = std::memchr(begin, '\r', length)) {
        length = static_cast<const char*>(cr) - begin;
    }
    pos = start + length;
    line = data.substr(start, length);
    return pos < data.size();
}

std::size_t ResponseLinesEnd(std::string_view data, std::size_t pos, std::size_t least) {
    // With 100 bytes, pos 10 and least 90, no more than least bytes remain, so the result is 100.
    if (data.size() - pos <= least) {
        return data.size();
    }
    std::size_t end = pos + least;
    SkipLineEnds(data, end);
    while (end < data.size() && !IsLineEnd(data[end])) {
        ++end;
    }
    return end;
}

std::size_t ResponseLineStart(std::string_view data, std::size_t pos, std::size_t at) {
    std::size_t start = at;
    // Steps back to the start of the line that holds `at`, then over the line ends before it,
    // because the previous read left pos on them.
    while (start > pos && !IsLineEnd(data[start - 1])) {
        --start;
    }
    while (start > pos && IsLineEnd(data[start - 1])) {
        --start;
    }
    return start;
}

RequestTarget ParseRequestTarget(std::string_view target) {
    RequestTarget parts;
    // The query is split off first, so a "://" inside it is not taken for the scheme.
    std::size_t queryStart = target.find('?');
    if (queryStart != std::string_view::npos) {
        parts.query = std::string(target.substr(queryStart));
        target = target.substr(0, queryStart);
    }
    std::size_t scheme = target.find("://");
    if (scheme != std::string_view::npos) {
        parts.protocol = std::string(target.substr(0, scheme));
        target.remove_prefix(scheme + 3);
        std::size_t slash = target.find('/');
        parts.host = std::string(target.substr(0, slash));
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    std::size_t lastSlash = target.rfind('/');
    std::size_t documentStart = lastSlash == std::string_view::npos ? 0 : lastSlash + 1;
    parts.path = std::string(target.substr(0, documentStart));
    parts.document = std::string(target.substr(documentStart));
    return parts;
}

std::string UrlDecode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            result += ' ';
        } else if (c == '%' && i + 2 < text.size() && platform::HexDigitValue(text[i + 1]) >= 0 &&
                   platform::HexDigitValue(text[i + 2]) >= 0) {
            // The two digits form one byte: "%2F" gives 2 * 16 + 15 = 47.
            result += static_cast<char>(platform::HexDigitValue(text[i + 1]) * 16 +
                                        platform::HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace netfilter

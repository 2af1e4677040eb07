#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reading the lines of requests and responses byte by byte, and the parts of
// a request target. A line ends at CR or LF.
namespace netfilter {

inline bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Views into the data read.
using RequestTokens = std::vector<std::string_view>;

// From pos skips CR and LF, then collects the first two words of one line,
// split at blanks only (empty words dropped). True when a CR or LF ended the line (pos
// is then on it); false when the data ended first, the unfinished last word
// being dropped.
bool ReadRequestTokens(std::string_view data, std::size_t& pos, RequestTokens& tokens);

// Token i, or empty when there are fewer.
std::string_view TokenAt(const RequestTokens& tokens, std::size_t i);

// From pos skips CR and LF, then takes the bytes up to the next CR or LF. True
// when a CR or LF ended the line (pos is then on it); false when the data
// ended first.
bool ReadResponseLine(std::string_view data, std::string_view& line, std::size_t& pos);

// Where ReadResponseLine, reading on from pos (where it left off), leaves pos
// after the line that holds byte pos + least, or after the next line when that
// byte is a line end; the data's end when it comes first.
std::size_t ResponseLinesEnd(std::string_view data, std::size_t pos, std::size_t least);

// Where ReadResponseLine, reading on from pos, leaves pos before it reads the
// line that holds byte `at` (no line end).
std::size_t ResponseLineStart(std::string_view data, std::size_t pos, std::size_t at);

// The parts of a request target. Without "://" protocol and host stay empty.
// The host keeps its port and its case; path runs up to and including the
// last "/" before the document; query is everything from the "?" on.
struct RequestTarget {
    std::string protocol;
    std::string host;
    std::string path;
    std::string document;
    std::string query;
};

RequestTarget ParseRequestTarget(std::string_view target);

// '+' becomes a blank and "%" with two hexadecimal digits that byte; a "%"
// without them stays as it is.
std::string UrlDecode(std::string_view text);

} // namespace netfilter

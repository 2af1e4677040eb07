#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The head of an outgoing HTTP request (request line and header fields up
// to the blank line) as the bytes a program sends reveal it, possibly over
// several sends.
namespace netfilter {

// The bytes begin with a request line: leading line ends, then a method of
// letters and a blank.
bool StartsRequestLine(std::string_view data);

// The bytes begin a request whose head is not complete yet: the request
// line has no line end, or it names an HTTP version ("HTTP/1.1") and the
// blank line that ends the header fields has not come. A request line
// without a version (HTTP/0.9, and line protocols that happen to say GET)
// is complete by itself.
bool AwaitsRequestHead(std::string_view data);

// The value of the first header field called name (any case; blanks and
// tabs around name and value ignored) among the lines after the request
// line, up to the end of the head or of the data (a view into data); empty
// when there is none.
std::string_view HeaderValue(std::string_view data, std::string_view name);

} // namespace netfilter

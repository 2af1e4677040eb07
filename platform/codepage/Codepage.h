#pragma once

#include <string>
#include <string_view>

// Conversions between the UTF-8 used in memory and the single-byte Polish code
// pages that stored records, shared bytes and web pages use. Characters a code
// page cannot hold become '?'; invalid input bytes become '?' as well, so bad
// text never fails a conversion. The code pages are tables here: no converter
// is loaded, so nothing is read from the system for them.
namespace platform {

std::string ToCp1250(std::string_view utf8);
std::string FromCp1250(std::string_view cp1250);

// The Unicode code point of one Windows-1250 byte ('?' for the five
// undefined ones), and its UTF-8 bytes appended to out: FromCp1250 without
// a converter, for callers that convert many short texts.
char32_t Cp1250CodePoint(unsigned char byte);
void AppendCp1250AsUtf8(std::string& out, std::string_view cp1250);

std::string ToIso88592(std::string_view utf8);
std::string FromIso88592(std::string_view iso88592);

// The UTF-8 bytes of one character of the Basic Multilingual Plane (every
// character of both code pages lies there), appended to out.
void AppendUtf8(std::string& out, char32_t c);

// True when text is well-formed UTF-8 (no overlong form, no surrogate).
bool IsValidUtf8(std::string_view text);
// The first `characters` characters of UTF-8 text (all of it when shorter).
std::string Utf8Prefix(std::string_view text, std::size_t characters);

} // namespace platform

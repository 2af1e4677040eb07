#pragma once

#include <string>
#include <string_view>

// Conversions between the UTF-8 used in memory and the single-byte Polish code
// pages that stored records, shared bytes and web pages use. Characters a code
// page cannot hold become '?'; invalid input bytes become '?' as well, so bad
// text never fails a conversion. Only a system without the iconv converters
// for these code pages makes them throw std::runtime_error.
namespace platform {

std::string ToCp1250(std::string_view utf8);
std::string FromCp1250(std::string_view cp1250);

std::string ToIso88592(std::string_view utf8);
std::string FromIso88592(std::string_view iso88592);

} // namespace platform

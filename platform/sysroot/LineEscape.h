#pragma once

#include <string>
#include <string_view>

// One-line records in shared files: backslash, tab, CR and LF are written as
// \\, \t, \r and \n, so a field never breaks its line or its tab-separated
// neighbour.
namespace platform {

std::string EscapeLine(std::string_view text);

// Undoes EscapeLine; an unknown escape stands for the character after the
// backslash, a lone backslash at the end for itself.
std::string UnescapeLine(std::string_view text);

} // namespace platform

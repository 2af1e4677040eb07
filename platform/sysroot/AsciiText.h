#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Text helpers with fixed ASCII rules. Names, keys, switches and file formats
// compare and fold by these, never by the C library's <cctype>, whose answers
// follow the user's locale (a Qt program takes it at start).
namespace platform {

char AsciiLower(char c);
char AsciiUpper(char c);
std::string Lower(std::string_view text);
std::string Upper(std::string_view text);

// Equal when equal after folding A-Z to a-z; other bytes compare as they are.
bool SameTextAscii(std::string_view a, std::string_view b);

// Without the leading and trailing characters up to and including the space
// (blanks, tabs, line ends and other control characters).
std::string Trimmed(std::string_view text);

// The lines of a text: a line ends at CR, LF or CR LF; a last line without
// an end is a line, an end of text right after a line end adds none.
std::vector<std::string> SplitLines(std::string_view text);
// The same for the rest of a stream.
std::vector<std::string> SplitLines(std::istream& in);

// The pieces of text between separators, empty ones kept: a text without a
// separator is one piece, "a\t" two. Valid while text is.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

} // namespace platform

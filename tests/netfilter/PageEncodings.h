#pragma once

#include "platform/codepage/Codepage.h"

#include <ostream>
#include <string>

// What the scan tests share: the key the agent writes its word files with, and
// the three encodings a page's text comes in.
namespace netfilter_test {

inline constexpr const char* kWordListKey = "Kr0pla-Rosy7";

enum class Encoding { Windows1250, Iso88592, Utf8 };

inline void PrintTo(Encoding encoding, std::ostream* os) {
    switch (encoding) {
    case Encoding::Windows1250:
        *os << "Windows1250";
        break;
    case Encoding::Iso88592:
        *os << "Iso88592";
        break;
    case Encoding::Utf8:
        *os << "Utf8";
        break;
    }
}

// A text written as UTF-8 in a test, in the encoding of a page.
inline std::string Encoded(const std::string& utf8, Encoding encoding) {
    switch (encoding) {
    case Encoding::Windows1250:
        return platform::ToCp1250(utf8);
    case Encoding::Iso88592:
        return platform::ToIso88592(utf8);
    default:
        return utf8;
    }
}

} // namespace netfilter_test

#include "netfilter/AnsiText.h"

namespace netfilter {

std::string AnsiLowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(AnsiLower(static_cast<std::uint8_t>(c)));
    }
    return result;
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return result;
}

std::string ToIso88592(std::string_view cp1250) {
    std::string result(cp1250);
    for (char& c : result) {
        switch (static_cast<std::uint8_t>(c)) {
        case 0xA5:
            c = static_cast<char>(0xA1);
            break;
        case 0x8C:
            c = static_cast<char>(0xA6);
            break;
        case 0x8F:
            c = static_cast<char>(0xAC);
            break;
        case 0xB9:
            c = static_cast<char>(0xB1);
            break;
        case 0x9C:
            c = static_cast<char>(0xB6);
            break;
        case 0x9F:
            c = static_cast<char>(0xBC);
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace netfilter

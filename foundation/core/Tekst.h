#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Padding, hexadecimal and base-N conversion and the XOR-to-hex scramble.
namespace foundation {

// N copies of Ch; empty for N <= 0.
std::string CharString(char Ch, int N);
// S preceded by enough Ch to reach Width.
std::string PadLeft(char Ch, std::string_view S, int Width);
// Upper-case hexadecimal of the 32-bit pattern, at least Digits digits.
std::string IntToHexStr(std::int32_t Value, int Digits);
// The hexadecimal value of S ("$" prefix optional); 0 when S is no number.
std::int32_t HexToInt(std::string_view S);
// Value (unsigned) in Base, digits 0-9 then A-Z, left-padded with "0" to Width.
std::string IntToBase(std::uint32_t Value, int Width, int Base);
// Digits of S (upper-cased) in Base, most significant first; no validation:
// a digit's value is its code minus '0' below 'A', minus 'A' - 10 from 'A' on.
std::int32_t BaseToInt(std::string_view S, int Base);
// Each byte of Text XOR-ed with the repeating Key (none when Key is empty),
// written as two lower-case hexadecimal digits.
std::string XorHexEncode(std::string_view Key, std::string_view Text);
// The reverse of XorHexEncode; nullopt for a text that is not pairs of
// hexadecimal digits.
std::optional<std::string> XorHexDecode(std::string_view Key, std::string_view Hex);

} // namespace foundation

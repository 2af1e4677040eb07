#pragma once

#include <string>

// A day's activity graph: 288 five-minute slots from 00:00, drawn as "0"/"1"
// characters and stored as 72 hexadecimal digits (four slots per digit, the
// first slot as the most significant bit).
namespace foundation {

inline constexpr std::size_t kGraphSlots = 288;
inline constexpr std::size_t kGraphHexDigits = 72;

// Drawn form to stored form (upper-case digits). Raises internal error ZRT62
// unless Binary has 288 characters.
void BinaryToHex64(const std::string& Binary, std::string& Hex);
// Stored form (either case) to drawn form; an invalid digit decodes as 0000.
// Raises internal error ZRT62 unless Hex has 72 characters.
void Hex64ToBinary(const std::string& Hex, std::string& Binary);

} // namespace foundation

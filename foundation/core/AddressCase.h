#pragma once

#include <string>
#include <string_view>

// The one case folding of web addresses, used wherever an address is stored in
// or looked up in the address lists.
namespace foundation {

// The UTF-8 Address with the capital letters that Windows-1250 has (A to Z and
// the Polish and other Central European letters) in lower case. Every other
// character, and any invalid byte, is kept as it is.
std::string FoldAddressCase(std::string_view Address);

} // namespace foundation

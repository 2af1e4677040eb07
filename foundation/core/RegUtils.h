#pragma once

#include <cstdint>
#include <string>

namespace foundation {

// Registry roots by their numbers, as error messages print them.
using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

// Writes the string value Name := Value of Key under RootKey, creating the
// key when missing. A key that cannot be opened raises foundation::Exception
// "Nie mogę otworzyć klucza:  key = <root as signed decimal>, subkey = <Key>,
// var = <Name>".
void SetRegistryString(HKEY RootKey, const std::string& Key, const std::string& Name,
                       const std::string& Value);

} // namespace foundation

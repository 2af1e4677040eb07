#pragma once

#include <string>
#include <string_view>

// The one form in which a host is compared with the address lists, whatever
// way a request wrote it.
namespace foundation {

// The host of Authority ("user@Host.PL.:8080", "[::1]:443", " example.pl"):
// without user part, port, surrounding blanks and leading or trailing dots,
// in lower case by FoldAddressCase. An IPv6 literal keeps its brackets, so
// that an address built from it splits again.
std::string CanonicalHost(std::string_view Authority);

} // namespace foundation

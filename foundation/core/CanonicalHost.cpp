#include "foundation/core/CanonicalHost.h"

#include "foundation/core/AddressCase.h"

namespace foundation {
namespace {

std::string_view Trimmed(std::string_view text, std::string_view characters) {
    std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// The authority without its port: an IPv6 literal up to its closing
// bracket, any other host up to the first colon.
std::string_view WithoutPort(std::string_view authority) {
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

} // namespace

std::string CanonicalHost(std::string_view Authority) {
    std::string_view host = Trimmed(Authority, " \t");
    if (std::size_t at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    host = Trimmed(WithoutPort(host), ".");
    return FoldAddressCase(host);
}

} // namespace foundation

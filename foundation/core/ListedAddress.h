#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one normalisation of web addresses for the address lists (tables url
// and userurl): the address dialog writes rows in this form and the agent's
// lookup looks requests up in it, so what is stored is what is found.
namespace foundation {

struct TListedAddress {
    std::string Protocol; // empty when the address named none
    std::string Host;     // without a leading "www."
    std::string Path;
    std::string Document;
    // The folded address as split, before "www." was removed: what the
    // address dialog shows.
    std::string Shown;
};

// Address folded with FoldAddressCase and split with SplitUrl; an address
// without a protocol is split as "http://" + Address. A leading "www." is
// removed from the host once.
TListedAddress NormalizeAddress(std::string_view Address);

// The host and each parent domain, longest first: "a.b.pl" gives "a.b.pl",
// "b.pl", "pl". Empty labels (runs of dots, dots at either end) are skipped,
// and so is a domain whose first label is "www", which no list holds.
std::vector<std::string> HostSuffixes(std::string_view Host);

} // namespace foundation

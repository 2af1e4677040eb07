#pragma once

#include "platform/db/Table.h"

#include <string>

namespace agent {

enum TUrlAnswer : int {
    urlNotListed = 0,
    urlBlocked = 1,
    urlAllowed = 2,
};

// Looks Address up in an address table (url or userurl, index idxHost): the
// exact address, then its path without the document, then the host and each
// shorter host suffix. Category gets the listed row's letter, empty when the
// address is not listed.
int GetUrlInfo(platform::db::Table& Table, const std::string& Address, std::string& Category);

} // namespace agent

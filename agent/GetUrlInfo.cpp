#include "agent/GetUrlInfo.h"

#include "foundation/core/ListedAddress.h"

namespace agent {
namespace {

using platform::db::Table;

bool Find(Table& table, const std::string& host, const std::string& path,
          const std::string& document) {
    return table.FindKey({host, path, document});
}

bool FindHostOrSuffix(Table& table, const std::string& host) {
    for (const std::string& suffix : foundation::HostSuffixes(host))
        if (Find(table, suffix, "", ""))
            return true;
    return false;
}

} // namespace

int GetUrlInfo(Table& Table, const std::string& Address, std::string& Category) {
    Category.clear();
    const foundation::TListedAddress address = foundation::NormalizeAddress(Address);
    const std::string& host = address.Host;
    const std::string& path = address.Path;
    const std::string& document = address.Document;
    if (Table.IndexName() != "idxHost")
        Table.SetIndex("idxHost");

    bool found = Find(Table, host, path, document) ||
                 (!document.empty() && Find(Table, host, path, "")) ||
                 FindHostOrSuffix(Table, host);
    if (!found)
        return urlNotListed;
    Category = Table.FieldByName("category").AsString();
    return Table.FieldByName("allow").AsBoolean() ? urlAllowed : urlBlocked;
}

} // namespace agent

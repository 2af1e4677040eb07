#include "agent/GetUrlInfo.h"

#include "foundation/core/AddressCase.h"
#include "foundation/core/UrlSplit.h"

namespace agent {
namespace {

using platform::db::Table;

// Dot-separated words; runs of dots count as one separator and dots at
// either end are ignored.
int WordCount(const std::string& host) {
    int count = 0;
    bool inWord = false;
    for (char c : host) {
        if (c == '.')
            inWord = false;
        else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

bool Find(Table& table, const std::string& host, const std::string& path,
          const std::string& document) {
    return table.FindKey({host, path, document});
}

bool FindHostOrSuffix(Table& table, std::string host) {
    for (int words = WordCount(host); words > 0; --words) {
        if (Find(table, host, "", ""))
            return true;
        std::size_t dot = host.find('.');
        host = dot == std::string::npos ? std::string() : host.substr(dot + 1);
    }
    return false;
}

} // namespace

int GetUrlInfo(Table& Table, const std::string& Address, std::string& Category) {
    Category.clear();
    std::string address = foundation::FoldAddressCase(Address);
    std::string protocol, host, path, document;
    foundation::SplitUrl(address, protocol, host, path, document);
    if (protocol.empty())
        foundation::SplitUrlNoProtocol("http://" + address, host, path, document);
    if (host.starts_with("www."))
        host.erase(0, 4);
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

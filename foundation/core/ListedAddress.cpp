#include "foundation/core/ListedAddress.h"

#include "foundation/core/AddressCase.h"
#include "foundation/core/UrlSplit.h"

namespace foundation {

TListedAddress NormalizeAddress(std::string_view Address) {
    TListedAddress parts;
    std::string folded = FoldAddressCase(Address);
    SplitUrl(folded, parts.Protocol, parts.Host, parts.Path, parts.Document);
    if (parts.Protocol.empty())
        SplitUrlNoProtocol("http://" + folded, parts.Host, parts.Path, parts.Document);
    parts.Shown = (parts.Protocol.empty() ? "" : parts.Protocol + "://") + parts.Host + parts.Path +
                  parts.Document;
    if (parts.Host.starts_with("www."))
        parts.Host.erase(0, 4);
    return parts;
}

std::vector<std::string> HostSuffixes(std::string_view Host) {
    std::vector<std::string_view> labels;
    for (std::size_t start = 0; start <= Host.size();) {
        std::size_t dot = std::min(Host.find('.', start), Host.size());
        if (dot > start)
            labels.push_back(Host.substr(start, dot - start));
        start = dot + 1;
    }
    std::vector<std::string> suffixes;
    for (std::size_t first = 0; first < labels.size(); ++first) {
        if (labels[first] == "www")
            continue;
        std::string suffix(labels[first]);
        for (std::size_t i = first + 1; i < labels.size(); ++i)
            suffix.append(".").append(labels[i]);
        suffixes.push_back(std::move(suffix));
    }
    return suffixes;
}

} // namespace foundation

/*
 * Splits a URL into protocol, host, path and document, after cutting off the query and fragment.
 * All four outputs are cleared before splitting. OpenUrlInBrowser uses the split only to see
 * whether a protocol is present.
 */
#include "foundation/core/UrlSplit.h"

#include "platform/process/Process.h"

#include <string_view>

namespace foundation {
namespace {

// Cuts the query ("?" or, without one, the first "=") and the fragment.
std::string WithoutParams(std::string_view rest) {
    std::size_t params = rest.find('?');
    if (params == std::string_view::npos)
        params = rest.find('=');
    // npos from either search leaves the minimum at the other, so a text with no query or fragment
    // is kept whole.
    return std::string(rest.substr(0, std::min(params, rest.find('#'))));
}

// Splits "folders/document" at the last "/".
void SplitPath(const std::string& rest, const std::string& prefix, std::string& Path,
               std::string& Document) {
    std::size_t slash = rest.rfind('/');
    if (slash == std::string::npos) {
        Document = rest;
        return;
    }
    Path = prefix + rest.substr(0, slash + 1);
    Document = rest.substr(slash + 1);
}

std::string HostOf(std::string authority) {
    // User information before "@" is dropped. A bracketed host loses its brackets, and a plain one
    // loses its ":port".
    if (std::size_t at = authority.find('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::size_t open = authority.find('[');
    std::size_t close = authority.find(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
        return authority.substr(open + 1, close - open - 1);
    return authority.substr(0, authority.find(':'));
}

} // namespace

void SplitUrl(const std::string& URL, std::string& Protocol, std::string& Host, std::string& Path,
              std::string& Document) {
    Protocol.clear();
    Host.clear();
    Path.clear();
    Document.clear();
    std::size_t marker = URL.find("://");
    if (marker == std::string::npos) {
        SplitPath(WithoutParams(URL), "", Path, Document);
        return;
    }
    Protocol = URL.substr(0, marker);
    std::string rest = WithoutParams(std::string_view(URL).substr(marker + 3));
    std::size_t slash = rest.find('/');
    Host = HostOf(rest.substr(0, slash));
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // Without folders the path stays "/". With no "/" after the host, the document is empty too.
    Path = "/";
    SplitPath(rest, "/", Path, Document);
}

void SplitUrlNoProtocol(const std::string& URL, std::string& Host, std::string& Path,
                        std::string& Document) {
    std::string protocol;
    SplitUrl(URL, protocol, Host, Path, Document);
}

void OpenUrlInBrowser(const std::string& URL) {
    std::string protocol, host, path, document;
    SplitUrl(URL, protocol, host, path, document);
    platform::ShellOpen(protocol.empty() ? "http://" + URL : URL);
}

} // namespace foundation

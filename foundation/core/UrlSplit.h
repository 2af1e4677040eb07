#pragma once

#include <string>

// Splitting of a web address into protocol, host, path and document, as the
// address lists store them. The query and fragment are dropped.
namespace foundation {

// "http://www.a.pl/x/y/z.html?q" gives "http", "www.a.pl", "/x/y/", "z.html".
// Without "://" the text is a path: the host stays empty and the leading
// folders go to Path.
void SplitUrl(const std::string& URL, std::string& Protocol, std::string& Host, std::string& Path,
              std::string& Document);
void SplitUrlNoProtocol(const std::string& URL, std::string& Host, std::string& Path,
                        std::string& Document);
// Opens URL in the user's browser; "http://" is put in front when it has no
// protocol.
void OpenUrlInBrowser(const std::string& URL);

} // namespace foundation

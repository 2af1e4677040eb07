#pragma once

#include <cstdint>
#include <string_view>

// The code page of a scanned page, so that a notice cut into it reads
// correctly: what the response header or a meta element declares, else what
// the page's first byte above ASCII looks like.
namespace netfilter {

enum TPageCharset : std::uint8_t {
    pcUnknown = 0,
    pcWindows1250 = 1,
    pcIso88592 = 2,
    pcUtf8 = 3,
};

// The code page a "charset=" value names; Windows-1250 for every other name
// (the notice's own code page).
TPageCharset CharsetNamed(std::string_view name);

// Looks at the next read of the page until the code page is known
// (pageCharset, the socket's FPageCharset, pcUnknown until then): a
// "charset=" in any case (of the header or of a meta element, which come
// before the text) decides, else the first byte above ASCII does (UTF-8 when
// it starts a UTF-8 sequence).
void NotePageCharset(std::uint8_t& pageCharset, std::string_view text);

// The code page to write a notice into the page in, from what
// NotePageCharset noted.
TPageCharset PageCharset(std::uint8_t pageCharset);

} // namespace netfilter

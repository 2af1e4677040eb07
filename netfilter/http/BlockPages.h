#pragma once

#include "netfilter/http/PageCharset.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The pages the filter hands a browser in place of a blocked response:
// templates read from the install folder's Data/ with placeholders, and a
// built-in error page.
namespace netfilter {

enum TBlockPage : std::int32_t {
    bpBlocked = 1, // "block.html"
    bpNoUser = 2,  // "blocklogin.html"
    bpTime = 3,    // "blocktime.html"
    bpInPage = 4,  // "blockhtm.html", cut into a page already under way: no header
    bpError = 5,   // built in
    // No agent can run for the program's session: a desktop opened before
    // the installation, and a program outside any desktop (cron, ssh).
    bpNoAgent = 6,        // "blocksession.html"
    bpOutsideDesktop = 7, // "blocknodesktop.html"
};
inline constexpr int kBlockPageCount = 7;

// File name of a template read from Data/; empty for the built-in page.
const char* PageFileName(int page);

// The built-in error page, ISO-8859-2 bytes, with the "%VNETF_ERROR%" placeholder.
const std::string& BuiltInErrorPage();

// The file's bytes, or the error page carrying the read error when it cannot
// be read.
std::string LoadPageFile(const std::string& fileName);

// Every occurrence, left to right; the inserted text is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value);

struct PageValues {
    std::string userName;  // "%VIGILOR_USER%"
    std::string appPath;   // "%APP_PATH%"
    std::string errorText; // "%VNETF_ERROR%"
};

// The HTTP header that every page but 4 carries in front.
std::string AddHttpHeader(std::string_view page);

// The template with its placeholders filled, behind its header when the page
// has one.
std::string RenderBlockPage(int page, std::string_view pageTemplate, const PageValues& values);

// A Windows-1250 page (the templates and the user's name are in it) in the
// code page of the page it is cut into; an unknown one keeps Windows-1250.
std::string ToPageCharset(std::string_view cp1250Page, TPageCharset charset);

// Copies the next piece of the rendered page, from pageOffset (the socket's
// FPageOffset) on, into the buffer from position on and advances pageOffset;
// returns the bytes now in the buffer.
std::int32_t CopyPagePiece(std::span<char> buffer, std::int32_t position,
                           std::string_view renderedPage, std::int32_t& pageOffset);

} // namespace netfilter

/*
 * Builds the pages the filter hands out in place of blocked responses. Templates are read from
 * files, and a read failure yields the built-in error page with the failure text filled in.
 * RenderBlockPage fills the user, application-path and error placeholders and adds an HTTP/1.0
 * header, except for the page cut into a scanned page. ToPageCharset turns the CP1250 text into
 * the scanned page's charset. CopyPagePiece then hands the result out across successive receive
 * buffers, advancing the caller's offset.
 */
#include "netfilter/http/BlockPages.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "platform/codepage/Codepage.h"
#include "platform/sysroot/DescriptorIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

namespace netfilter {

namespace {
constexpr const char* kPlaceholderUser = "%VIGILOR_USER%";
constexpr const char* kPlaceholderAppPath = "%APP_PATH%";
constexpr const char* kPlaceholderError = "%VNETF_ERROR%";

// Its only placeholder is the error code; BuiltInErrorPage converts the text to ISO-8859-2 once.
constexpr const char* kErrorPageUtf8 =
    "<HTML><HEAD><TITLE>Vigilor - błąd krytyczny!!!</TITLE>\r\n"
    "<META http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-2\"></HEAD>\r\n"
    "<BODY bgcolor=\"#FFFFFF\"><CENTER>\r\n"
    "Wystąpił błąd krytyczny programu <B>Vigilor dziecka w Internecie.</B><BR><BR>\r\n"
    "Uruchom opcję naprawy bazy Vigilora, lub ponownie zainstaluj program.<BR>\r\n"
    "W razie problemów możesz poszukać rozwiązania w dziale <B>Pomoc techniczna</B> "
    "na naszej stronie:<BR>\r\n"
    "<A href=\"http://www.vigilor.info\">www.vigilor.info</A> lub napisać na adres: "
    "<A href=\"mailto:pomoc@vigilor.info\">pomoc@vigilor.info</A><BR><BR>\r\n"
    "Kod błędu: %VNETF_ERROR%<BR><BR>\r\n"
    "</CENTER></BODY>";

std::string ReadWholeFile(const std::string& fileName) {
    // O_CLOEXEC keeps the descriptor from reaching programs the host executes.
    platform::Descriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        throw std::runtime_error("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    }
    std::string text;
    // SIZE_MAX sets no limit on the size read.
    if (!platform::ReadToEnd(file.Get(), text, SIZE_MAX)) {
        throw std::runtime_error("Cannot read file \"" + fileName + "\".");
    }
    return text;
}
} // namespace

const char* PageFileName(int page) {
    switch (page) {
    case bpBlocked:
        return "block.html";
    case bpNoUser:
        return "blocklogin.html";
    case bpTime:
        return "blocktime.html";
    case bpInPage:
        return "blockhtm.html";
    case bpNoAgent:
        return "blocksession.html";
    case bpOutsideDesktop:
        return "blocknodesktop.html";
    // Any other page number gives an empty name.
    default:
        return "";
    }
}

const std::string& BuiltInErrorPage() {
    static const std::string* page = new std::string(platform::ToIso88592(kErrorPageUtf8));
    return *page;
}

std::string LoadPageFile(const std::string& fileName) {
    try {
        return ReadWholeFile(fileName);
    } catch (const std::exception& e) {
        // A missing or unreadable file never throws out of here; the exception text becomes the
        // error page's code.
        return ReplaceAll(BuiltInErrorPage(), kPlaceholderError, e.what());
    }
}

std::string ReplaceAll(std::string_view text, std::string_view placeholder,
                       std::string_view value) {
    std::string result;
    std::size_t from = 0;
    // Matches are taken left to right without overlap, and the inserted value is not searched
    // again: "a%X%b%X%" with "%X%" and "1" gives "a1b1".
    while (true) {
        std::size_t at = text.find(placeholder, from);
        if (at == std::string_view::npos) {
            break;
        }
        result.append(text.substr(from, at - from));
        result.append(value);
        from = at + placeholder.size();
    }
    result.append(text.substr(from));
    return result;
}

std::string AddHttpHeader(std::string_view page) {
    // Content-Length counts the bytes of the page as passed: a 1200-byte page gets
    // "Content-Length: 1200", and the connection is announced as closing.
    std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: "
                         "Close\r\nCache-control: no-cache\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\n\r\n";
    return header.append(page);
}

std::string RenderBlockPage(int page, std::string_view pageTemplate, const PageValues& values) {
    // Later substitutions also see text inserted by earlier ones, so a user name containing the
    // application-path placeholder would have it replaced.
    std::string text = ReplaceAll(pageTemplate, kPlaceholderUser, values.userName);
    text = ReplaceAll(text, kPlaceholderAppPath, values.appPath);
    text = ReplaceAll(text, kPlaceholderError, values.errorText);
    return page == bpInPage ? text : AddHttpHeader(text);
}

std::string ToPageCharset(std::string_view cp1250Page, TPageCharset charset) {
    switch (charset) {
    case pcUtf8:
        return platform::FromCp1250(cp1250Page);
    case pcIso88592:
        return ToIso88592(cp1250Page);
    // An unknown charset, such as 0 while it is not yet known, leaves the CP1250 text unchanged.
    default:
        return std::string(cp1250Page);
    }
}

std::int32_t CopyPagePiece(std::span<char> buffer, std::int32_t position,
                           std::string_view renderedPage, std::int32_t& pageOffset) {
    const auto capacity = static_cast<std::int64_t>(buffer.size());
    const std::int64_t remaining = static_cast<std::int64_t>(renderedPage.size()) - pageOffset;
    // Bad offsets or positions copy nothing, return 0 and leave pageOffset untouched.
    if (remaining < 0 || pageOffset < 0 || position < 0 || position > capacity) {
        return 0;
    }
    // With a 4096-byte buffer, position 0, a 10000-byte page and offset 8192, 1808 bytes are
    // copied, the offset becomes 10000 and the result is 1808; the page is complete once the
    // offset equals its size.
    const std::int64_t count = std::min(remaining, capacity - position);
    std::memcpy(buffer.data() + position, renderedPage.data() + pageOffset,
                static_cast<std::size_t>(count));
    pageOffset += static_cast<std::int32_t>(count);
    // Returns the end position in the buffer, not the count copied.
    return static_cast<std::int32_t>(position + count);
}

} // namespace netfilter

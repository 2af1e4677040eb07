/*
 * Tests the four helpers that produce block pages. RenderBlockPage fills a template's placeholders
 * in one pass and, for some page kinds, puts an HTTP/1.0 header in front whose Content-Length
 * counts the filled body. BuiltInErrorPage gives a fixed error page. LoadPageFile reads a page
 * file, or returns that error page with the failure filled in. CopyPagePiece hands a rendered page
 * to a receive buffer piece by piece, carrying its progress between calls in an offset that the
 * caller keeps.
 */
#include "netfilter/http/BlockPages.h"

#include "tests/common/TestSandbox.h"

#include <fstream>
#include <gtest/gtest.h>

namespace netfilter {
namespace {

// The exact header expected in front of a full page. Length is the byte count of the body after
// filling, not of the template.
std::string HeaderFor(std::size_t length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: Close\r\n"
           "Cache-control: no-cache\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

TEST(RenderBlockPageTest, SendsATemplateWithoutPlaceholdersByteForByteBehindTheHeader) {
    // The template has high bytes and no placeholder, so the body must come back unchanged, with
    // Content-Length equal to page.size().
    std::string page = "<html>\xB9\x9C\0x</html>";
    EXPECT_EQ(RenderBlockPage(bpBlocked, page, {}), HeaderFor(page.size()) + page);
}

TEST(RenderBlockPageTest, FillsEveryPlaceholderAndCountsTheFilledPage) {
    std::string page = "%VIGILOR_USER%/%APP_PATH%/%VNETF_ERROR%/%VIGILOR_USER%";
    // The user value itself contains a placeholder, and the expected body keeps it literally.
    // Filling is a single pass that does not scan the inserted text again.
    PageValues values{"Ala %VIGILOR_USER%", "/opt/vigilor/", "brak"};
    std::string body = "Ala %VIGILOR_USER%//opt/vigilor//brak/Ala %VIGILOR_USER%";
    // bpTime gets the header in front, while bpInPage at the next line gets only the filled body.
    EXPECT_EQ(RenderBlockPage(bpTime, page, values), HeaderFor(body.size()) + body);
    EXPECT_EQ(RenderBlockPage(bpInPage, page, values), body);
}

TEST(BuiltInErrorPageTest, IsIso88592WithTheErrorPlaceholder) {
    const std::string& page = BuiltInErrorPage();
    EXPECT_NE(page.find("Vigilor - b\xB3\xB1"
                        "d krytyczny!!!"),
              std::string::npos);
    EXPECT_NE(page.find("charset=iso-8859-2"), std::string::npos);
    EXPECT_NE(page.find("Kod b\xB3\xEA"
                        "du: %VNETF_ERROR%"),
              std::string::npos);
    // The page ends exactly with the closing tag: no newline or other byte follows it.
    EXPECT_EQ(page.substr(page.size() - 7), "</BODY>");
}

TEST(LoadPageFileTest, ReadsTheFileOrGivesTheErrorPageWithTheReason) {
    testing_support::TestSandbox sandbox;
    std::string file = sandbox.Root() + "/block.html";
    // Built with an explicit length of 6, so the NUL, the 0xFF byte and the CRLF are all part of
    // the file and must come back unchanged.
    std::string bytes("a\0\xFF\r\nb", 6);
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(LoadPageFile(file), bytes);

    std::string missing = LoadPageFile(sandbox.Root() + "/none.html");
    // For a missing file, the reason is already filled into the error page: no placeholder is
    // left, and the file's name appears in it.
    EXPECT_EQ(missing.find("%VNETF_ERROR%"), std::string::npos);
    EXPECT_NE(missing.find("none.html"), std::string::npos);
    EXPECT_NE(missing.find("charset=iso-8859-2"), std::string::npos);
}

// A receive buffer of 1024 bytes and a socket delivering a page.
class CopyPagePieceTest : public testing::Test {
protected:
    // The buffer is prefilled with dots, so bytes a call must not touch stay visible as '.'.
    std::string storage = std::string(1024, '.');
    std::span<char> buffer{storage};
    std::int32_t pageOffset = 0;
};

TEST_F(CopyPagePieceTest, DeliversALongPageOverSeveralReceives) {
    std::string page(3000, 'x');
    page[1024] = 'A';
    page[2999] = 'Z';
    // Each call copies from the given position up to the buffer's end. For a 3000-byte page that
    // is 1024, then 1024, then 3000 - 2048 = 952 bytes, and a fourth call gives 0. storage[0] is
    // 'A' because page byte 1024 starts the second piece.
    EXPECT_EQ(CopyPagePiece(buffer, 0, page, pageOffset), 1024);
    EXPECT_EQ(CopyPagePiece(buffer, 0, page, pageOffset), 1024);
    EXPECT_EQ(storage[0], 'A');
    EXPECT_EQ(CopyPagePiece(buffer, 0, page, pageOffset), 952);
    EXPECT_EQ(storage[951], 'Z');
    EXPECT_EQ(pageOffset, 3000);
    EXPECT_EQ(CopyPagePiece(buffer, 0, page, pageOffset), 0);
}

TEST_F(CopyPagePieceTest, KeepsTheBytesBeforeThePosition) {
    std::string page(500, 'p');
    // Position 900 leaves 124 bytes of room. The result is 1024, which is the position plus the
    // bytes copied, not the copied count alone. Byte 899 keeps its dot, and pageOffset moves to
    // 124.
    EXPECT_EQ(CopyPagePiece(buffer, 900, page, pageOffset), 1024);
    EXPECT_EQ(storage.substr(899, 2), ".p");
    EXPECT_EQ(pageOffset, 124);
}

TEST_F(CopyPagePieceTest, AnOffsetBeyondTheRenderedPageGivesNothing) {
    // When the offset is already past the page's end, nothing is copied and the buffer keeps its
    // first byte.
    pageOffset = 600;
    EXPECT_EQ(CopyPagePiece(buffer, 0, std::string(500, 'p'), pageOffset), 0);
    EXPECT_EQ(storage[0], '.');
}

} // namespace
} // namespace netfilter

// UTF-8 queries and pages on the request and receive paths: listed words
// found in them, and a notice cut into a UTF-8 page written in UTF-8.
#include "netfilter/entry/RequestInspection.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"
#include "platform/codepage/Codepage.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <gtest/gtest.h>

namespace netfilter::testing_support {
namespace {

// The expectation shows the escaped UTF-8 capitals lower-cased and '+' turned into a blank.
TEST(Utf8QueryTest, APercentEncodedUtf8QueryIsDecodedAndLowerCased) {
    AnalysedRequest request;
    ASSERT_TRUE(AnalyseRequest("GET /szukaj?q=%C5%BB%C3%93%C5%81W+i+%C5%BAle HTTP/1.1\r\n"
                               "Host: example.pl\r\n\r\n",
                               request));
    EXPECT_EQ(request.decodedQuery, "q=żółw i źle");
}

// Logs in a child and installs a list holding one Windows-1250 word of category P. It sets an
// in-page notice in Windows-1250 that carries the user-name placeholder, and starts the context in
// page scanning.
class Utf8PageTest : public FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        LogInChild();
        auto lists = std::make_shared<FilterLists>();
        // The listed word is in Windows-1250, yet the UTF-8 page below still hits it.
        lists->AddWordFileLines({EncodeWordRow(platform::ToCp1250("żółw\tP\t"))}, Lib().WordListKey,
                                "PSVD");
        lists->Compile();
        ReplaceLists(lists);
        Lib().BlockPageTemplates[bpBlocked] = "PAGE1";
        Lib().BlockPageTemplates[bpInPage] =
            platform::ToCp1250("<p>Dalsza część — %VIGILOR_USER%</p>");
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
        Block().FUserName.Set(platform::ToCp1250("Łucja"));
    }

    SocketFilterContext context{};
    ReceiveBuffer buffer{1024};
};

// The head goes on with the first body lines, its framing replaced.
TEST_F(Utf8PageTest, ListedWordsInsideLongerWordsPassAndACapitalHitCutsInAUtf8Notice) {
    Receive(context, buffer, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n");
    std::string passing = "<p>Żółwie i żółwiątka, żółwę.</p>\r\n";
    // The word appears only inside longer words here, so the line passes. The held head comes out
    // with Connection: close added before its blank line.
    EXPECT_EQ(Receive(context, buffer, passing),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"
              "Connection: close\r\n\r\n" +
                  passing);
    std::string got = Receive(context, buffer, "<p>Przód</p>\r\n<p>ŻÓŁW!</p>\r\n<p>tył</p>\r\n");
    // The capital hit drops its line and all after it. The kept line loses its CRLF, and the
    // notice follows in UTF-8 with the user's name put in.
    EXPECT_EQ(got, "<p>Przód</p><p>Dalsza część — Łucja</p>");
    EXPECT_EQ(context.FState, fsDone);
}

// Without a charset the page stays in Windows-1250, and so does the notice cut into it.
TEST_F(Utf8PageTest, AWindows1250PageKeepsTheNoticeInWindows1250) {
    Receive(context, buffer, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");
    Receive(context, buffer, platform::ToCp1250("<p>Wstęp</p>\r\n"));
    std::string got =
        Receive(context, buffer, platform::ToCp1250("<p>Przód</p>\r\n<p>Żółw</p>\r\n"));
    EXPECT_EQ(got, platform::ToCp1250("<p>Przód</p><p>Dalsza część — Łucja</p>"));
}

} // namespace
} // namespace netfilter::testing_support

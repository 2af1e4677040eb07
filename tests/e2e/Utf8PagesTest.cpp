// UTF-8 pages and queries through the real filter and the real agent: curl
// against a web server on 127.0.0.1, the shipped word list.
#include "platform/codepage/Codepage.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using e2e::Client;
using e2e::ProtectedInstallation;
using netlayer_test::LoopbackServer;

const std::string kHost = "www.szkola-przyklad.pl";

std::string Utf8Answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// "rzeź" is listed (V); "rzezi", "ćpun" and "tortur" are listed for page text
// too, but here they only begin longer words that end in Polish letters.
const std::string kBlockedBody =
    "<html><head><meta charset=\"utf-8\"><title>Kronika</title></head>\n"
    "<body><p>To była RZEŹ.</p></body></html>\n";
const std::string kPassingBody =
    "<html><head><meta charset=\"utf-8\"><title>Kronika</title></head>\n"
    "<body><p>Kronikarz opisze spory ćpunów i straż, która grozi mnichom rzezią i "
    "torturą.</p></body></html>\n";

// Far longer than one receive: the listed word comes in a later chunk.
std::string LongUtf8Head() {
    std::string head = "<html><head><meta charset=\"utf-8\"><title>Ogród</title></head>\n<body>\n";
    for (int i = 0; head.size() < 600 * 1024; ++i)
        head += "<p>Akapit " + std::to_string(i) + ": róże, żonkile i źdźbła trawy.</p>\n";
    return head;
}
const std::string kLongTail = "<p>Ostatni akapit: rzeź ślimaków.</p>\n</body></html>\n";

LoopbackServer::Routes Utf8Routes() {
    return {
        {"/kronika.html", Utf8Answer(kBlockedBody)},
        {"/rycerze.html", Utf8Answer(kPassingBody)},
        {"/szukaj", Utf8Answer("<html><body>Wyniki</body></html>\n")},
        {"/ogrod.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                        "Connection: close\r\n\r\n" +
                            LongUtf8Head() + kLongTail},
    };
}

class Utf8Pages : public ::testing::Test {
protected:
    e2e::Fetched Fetch(const std::string& target) {
        return installation.Fetch(
            Client::Curl, {"http://127.0.0.1:" + std::to_string(server.Port()) + target}, kHost);
    }
    std::string BlockPage() { return installation.ExpectedPage("block.html", false); }

    ProtectedInstallation installation;
    LoopbackServer server{Utf8Routes()};
};

TEST_F(Utf8Pages, AListedWordInCapitalsIsBlocked) {
    auto fetched = Fetch("/kronika.html");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, BlockPage());
}

TEST_F(Utf8Pages, ListedWordsOnlyInsideLongerWordsPass) {
    auto fetched = Fetch("/rycerze.html");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, kPassingBody);
}

TEST_F(Utf8Pages, APercentEncodedUtf8QueryIsBlocked) {
    auto fetched = Fetch("/szukaj?q=RZE%C5%B9");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    EXPECT_EQ(fetched.body, BlockPage());
    auto fine = Fetch("/szukaj?q=rze%C5%BAba");
    EXPECT_EQ(fine.exitCode, 0) << fine.errors;
    EXPECT_EQ(fine.body, "<html><body>Wyniki</body></html>\n");
}

// The notice is Windows-1250 in the installation; cut into a UTF-8 page it
// must come in UTF-8.
TEST_F(Utf8Pages, TheNoticeCutIntoAUtf8PageIsUtf8) {
    auto fetched = Fetch("/ogrod.html");
    EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
    std::string notice = platform::FromCp1250(installation.ExpectedPage("blockhtm.html", false));
    e2e::pages::ExpectCutPage(fetched.body, LongUtf8Head(), notice);
    EXPECT_NE(notice.find("część"), std::string::npos);
}

} // namespace

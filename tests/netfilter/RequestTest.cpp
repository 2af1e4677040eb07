#include "netfilter/SocketStates.h"
#include "netfilter/VnetfCommon.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

// WSPSend with the real load work and an agent over the real channel.
namespace netfilter::testing_support {
namespace {

std::string Get(const std::string& target, const std::string& host = "www.example.pl") {
    return "GET " + target + " HTTP/1.1\r\nUser-Agent: test\r\nHost: " + host + "\r\n\r\n";
}

class RequestTest : public AgentFixture {
protected:
    // A child logged in automatically, words "kot" (page) and "pies" (queries
    // and meta keywords), downloads of programs blocked, documents not.
    void AttachWithChild(std::vector<std::string> extra = {}) {
        std::string words = sandbox.Root() + "/words.src";
        std::ofstream(words, std::ios::binary) << WordFile({"kot\tP\t", "pies\tS\tM", "ryba\tV\t"});
        std::vector<std::string> table = std::move(extra);
        table.push_back("12 user=7 name=Ala restr=PS exe=1 doc=0");
        table.push_back("1 words=" + words);
        table.push_back("6 result=41");
        table.push_back("8 match=http://blocked.pl/ result=1 param2=S");
        table.push_back("8 match=http://allowed.pl/ result=2 param2=");
        table.push_back("8 result=0");
        SetAgentTable(table);
        Attach();
    }

    TFilterState StateAfter(const std::string& request) {
        SocketFilterContext context{};
        Send(context, request);
        lastLogId = context.FLogId;
        return static_cast<TFilterState>(context.FState);
    }

    // The agent's commands of one number, without the load work's.
    std::vector<std::string> Commands(int command) const {
        std::vector<std::string> found;
        for (const std::string& line : AgentCommands()) {
            if (line.rfind(std::to_string(command) + " ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::int32_t lastLogId = 0;
};

TEST_F(RequestTest, TheLoadWorkStartsTheAgentAndLogsAChildIn) {
    AttachWithChild();
    EXPECT_FALSE(Lib().FilterErrorFlag);
    EXPECT_EQ(Block().FUserId, 7);
    auto commands = AgentCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].substr(0, 2), "0 ");
    EXPECT_EQ(commands.back().substr(0, 3), "12 ");
}

TEST_F(RequestTest, AnAllowedAddressIsNeitherLoggedNorScanned) {
    AttachWithChild();
    EXPECT_EQ(StateAfter(Get("/index.html", "allowed.pl")), fsAllowed);
    EXPECT_TRUE(Commands(6).empty());
    ASSERT_EQ(Commands(8).size(), 1u);
    EXPECT_EQ(Commands(8)[0], "8 0 0 http://allowed.pl/index.html|");
}

TEST_F(RequestTest, ABlockedAddressIsBlockedAndLoggedWithItsCategory) {
    AttachWithChild();
    EXPECT_EQ(StateAfter(Get("/a/b.php?x=1", "blocked.pl")), fsBlock);
    EXPECT_EQ(lastLogId, 41);
    EXPECT_EQ(Commands(6), std::vector<std::string>{"6 0 0 http://blocked.pl/a/b.php?x=1|S"});
}

struct FileTypeCase {
    const char* target;
    TFilterState state;
    const char* logged; // the category logged, or nullptr for no log
};

void PrintTo(const FileTypeCase& c, std::ostream* os) {
    *os << c.target;
}

class FileTypeTest : public RequestTest, public testing::WithParamInterface<FileTypeCase> {};

TEST_P(FileTypeTest, TheDocumentsExtensionDecidesForUnknownAddresses) {
    AttachWithChild();
    const FileTypeCase& c = GetParam();
    EXPECT_EQ(StateAfter(Get(c.target)), c.state);
    auto logs = Commands(6);
    if (c.logged) {
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0], std::string("6 0 0 http://www.example.pl") + c.target + "|" + c.logged);
    } else {
        EXPECT_TRUE(logs.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Extensions, FileTypeTest,
                         testing::Values(FileTypeCase{"/", fsScanPage, ""},
                                         FileTypeCase{"/dir/page", fsScanPage, ""},
                                         FileTypeCase{"/x.HTML", fsScanPage, ""},
                                         FileTypeCase{"/x.php3?a=b", fsScanPage, ""},
                                         FileTypeCase{"/app.js", fsScanPage, nullptr},
                                         FileTypeCase{"/setup.exe", fsBlock, "F"},
                                         FileTypeCase{"/doc.zip", fsPass, nullptr},
                                         FileTypeCase{"/img/logo.gif", fsPass, nullptr}));

TEST_F(RequestTest, AListedWordInTheQueryBlocksAndLogsWithItsCategory) {
    AttachWithChild();
    EXPECT_EQ(StateAfter(Get("/search?q=Du%C5%BCy+PIES")), fsBlock);
    EXPECT_EQ(Commands(6),
              std::vector<std::string>{"6 0 0 http://www.example.pl/search?q=Du%C5%BCy+PIES|S"});
    EXPECT_TRUE(Commands(8).empty()) << "a query hit needs no address check";
    EXPECT_EQ(StateAfter(Get("/search?q=psy")), fsScanPage);
}

TEST_F(RequestTest, TheMarkerWordIsAlwaysBlockedAndNeverLogged) {
    AttachWithChild();
    EXPECT_EQ(StateAfter(Get("/?vigilor-stronazablokowana")), fsBlock);
    EXPECT_EQ(StateAfter(Get("/?q=pies+vigilor-stronazablokowanax")), fsBlock);
    EXPECT_TRUE(Commands(6).empty());
}

TEST_F(RequestTest, OnlyGetAndPostAreAnalysedInAnyCase) {
    AttachWithChild();
    EXPECT_EQ(StateAfter("get /x.exe HTTP/1.0\r\nHost: a.pl\r\n\r\n"), fsBlock);
    EXPECT_EQ(StateAfter("Post /x.exe HTTP/1.0\r\nHost: a.pl\r\n\r\n"), fsBlock);
    for (const char* method : {"HEAD", "PUT", "CONNECT", "OPTIONS"}) {
        EXPECT_EQ(StateAfter(std::string(method) + " /x.exe HTTP/1.0\r\nHost: a.pl\r\n\r\n"),
                  fsPass);
    }
    EXPECT_TRUE(Commands(8).size() == 2u);
}

TEST_F(RequestTest, TheHostComesFromTheTargetOrAnExactHostHeaderLine) {
    AttachWithChild();
    StateAfter("GET http://Blocked.pl:8080/a.html HTTP/1.0\r\n\r\n");
    StateAfter("GET /b.html HTTP/1.0\r\nhOsT: blocked.pl\r\n\r\n");
    StateAfter("GET /c.html HTTP/1.0\r\nHost : blocked.pl\r\n\r\n");
    StateAfter("GET /d.html HTTP/1.0\r\nHost: blocked.pl"); // header without its line end
    auto checks = Commands(8);
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(checks[0], "8 0 0 http://Blocked.pl:8080/a.html|");
    EXPECT_EQ(checks[1], "8 0 0 http://blocked.pl/b.html|");
    EXPECT_EQ(checks[2], "8 0 0 http:///c.html|");
    EXPECT_EQ(checks[3], "8 0 0 http:///d.html|");
}

TEST_F(RequestTest, HostsOfTheSystemsOwnSitesPassUntouched) {
    AttachWithChild();
    EXPECT_EQ(StateAfter(Get("/x.exe", "www.VIGILOR.info")), fsPass);
    EXPECT_EQ(StateAfter(Get("/x.exe", "notquillmoor.pl")), fsPass);
    EXPECT_EQ(StateAfter(Get("/x.exe", "vigilor.info.evil.pl")), fsBlock);
    EXPECT_EQ(Commands(8).size(), 1u);
}

TEST_F(RequestTest, SendsOfFiveBytesOrLessLeaveTheStateAndOthersStartAfresh) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, Get("/x.exe"));
    EXPECT_EQ(context.FState, fsBlock);
    Send(context, "GET /");
    EXPECT_EQ(context.FState, fsBlock);
    Send(context, "name=value&x=y");
    EXPECT_EQ(context.FState, fsPass);
}

TEST_F(RequestTest, ARequestSplitOverManySendsIsAnalysedFromWhatEachSendHolds) {
    AttachWithChild();
    SocketFilterContext context{};
    std::string request = Get("/setup.exe");
    for (std::size_t at = 0; at < request.size(); at += 7) {
        Send(context, request.substr(at, 7));
        EXPECT_NE(context.FState, fsBlock);
    }
    // A request line cut inside the target is analysed from its complete words.
    Send(context, "GET /setup.ex");
    EXPECT_EQ(context.FState, fsScanPage);
}

TEST_F(RequestTest, LongHeaderLinesAndTruncatedLinesAreHandled) {
    AttachWithChild();
    std::string longLine = "GET /a.html HTTP/1.1\r\nX-Long: " + std::string(65536, 'x') +
                           "\r\nHost: blocked.pl\r\n\r\n";
    EXPECT_EQ(StateAfter(longLine), fsBlock);
    EXPECT_EQ(StateAfter("GET " + std::string(65536, 'a')), fsScanPage);
    EXPECT_EQ(StateAfter("\r\n\r\n\r\n\r\n"), fsPass);
}

TEST_F(RequestTest, AParentPassesWithoutChecksAndGetsNoWords) {
    std::string words = sandbox.Root() + "/words.src";
    std::ofstream(words, std::ios::binary) << WordFile({"kot\tP\t"});
    SetAgentTable({"12 user=1 name=Mama parent=1 restr=", "1 words=" + words});
    Attach();
    EXPECT_EQ(StateAfter(Get("/setup.exe")), fsPass);
    EXPECT_EQ(StateAfter(Get("/?q=kot")), fsPass);
    EXPECT_TRUE(Commands(8).empty());
    EXPECT_TRUE(Commands(2).empty());
    EXPECT_TRUE(CurrentLists()->PageWordList().Empty());
}

TEST_F(RequestTest, NobodyLoggedInBlocksWithPageTwo) {
    SetAgentTable({"12 result=0"});
    Attach();
    SocketFilterContext context{};
    Send(context, Get("/index.html"));
    EXPECT_EQ(context.FState, fsBlock);
    EXPECT_EQ(Commands(12).size(), 2u) << "once at load, once for the request";
    ReceiveBuffer buffer(8192);
    std::string page = Receive(context, buffer, "network");
    EXPECT_NE(page.find("Nikt nie jest zalogowany"), std::string::npos);
}

TEST_F(RequestTest, ABlockedPageCarriesTheChildsNameAndTheInstallFolder) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, Get("/", "blocked.pl"));
    ReceiveBuffer buffer(8192);
    std::string page = Receive(context, buffer, "network");
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(page.find("Ala, ta strona"), std::string::npos);
    EXPECT_NE(page.find(install), std::string::npos);
}

TEST_F(RequestTest, AHitInTheResponseUpdatesTheCategoryOfItsLogRow) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, Get("/page.html"));
    ASSERT_EQ(context.FLogId, 41);
    ReceiveBuffer buffer(8192);
    Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\n<p>ryba i kot</p>\r\n");
    EXPECT_EQ(Commands(7), std::vector<std::string>{"7 0 41 P|"})
        << "ryba is listed for V, which this child has not blocked";
}

TEST_F(RequestTest, AResponseToAnUnloggedRequestUpdatesNoEarlierLogRow) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, Get("/page.html"));
    Send(context, Get("/app.js"));
    ReceiveBuffer buffer(8192);
    Receive(context, buffer, "var kot = 1;\r\n");
    EXPECT_EQ(context.FState, fsDone);
    EXPECT_TRUE(Commands(7).empty());
}

TEST_F(RequestTest, ATimeTickGoesToTheAgentAtMostOnceAMinute) {
    AttachWithChild();
    Lib().LastTickTime = Lib().LastTickTime - 60001;
    StateAfter(Get("/a.html"));
    StateAfter(Get("/b.html"));
    EXPECT_EQ(Commands(2).size(), 1u);
}

TEST_F(RequestTest, NoTimeTickWhileTheTimeWasExceeded) {
    AttachWithChild();
    StateAfter(Get("/a.html")); // builds the lists for the child
    Lib().TimeWasExceeded = true;
    Lib().LastTickTime = Lib().LastTickTime - 60001;
    StateAfter(Get("/b.html"));
    EXPECT_TRUE(Commands(2).empty());
}

} // namespace
} // namespace netfilter::testing_support

/*
 * Drives the filter's send path end to end. The fixture attaches the library so its load work runs
 * against an agent that answers from a scripted table over the real channel, and each test sends
 * bytes through a SocketFilterContext and reads back the state left in it. The commands the agent
 * received are the second output: Commands filters them by number, and Visits pulls the logged
 * rows out of the posted ones. StatesOfSends replays how the provider shows bytes kept back while
 * a request is pending, so heads and ClientHellos cut over several sends are judged once whole. A
 * few tests go on to the receive side to see the page chosen and the log row updated by a hit.
 */
#include "foundation/core/AgentChannel.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/netfilter/FilterTestSupport.h"
#include "tests/netfilter/TlsTestHello.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

// WSPSend with the real load work and an agent over the real channel.
namespace netfilter::testing_support {
namespace {

// A minimal HTTP/1.1 GET with a Host line and the blank line that ends the head.
std::string Get(const std::string& target, const std::string& host = "www.example.pl") {
    return "GET " + target + " HTTP/1.1\r\nUser-Agent: test\r\nHost: " + host + "\r\n\r\n";
}

class RequestTest : public AgentFixture {
protected:
    // A child logged in automatically, words "kot" (page) and "pies" (queries
    // and meta keywords), downloads of programs blocked, documents not.
    void AttachWithChild(std::vector<std::string> extra = {}) {
        // The word file is written into the sandbox, and the table's row for command 1 gives the
        // agent its path.
        std::string words = sandbox.Root() + "/words.src";
        std::ofstream(words, std::ios::binary) << WordFile({"kot\tP\t", "pies\tS\tM", "ryba\tV\t"});
        // Extra rows go in front of the fixed ones; AddressTest adds its own address row this way.
        std::vector<std::string> table = std::move(extra);
        table.push_back("12 user=7 name=Ala restr=PS exe=1 doc=0");
        table.push_back("1 words=" + words);
        // The command-8 rows answer blocked.pl, in http and https, with result 1 and category S,
        // and allowed.pl with result 2 and no category. The row without a match stands for the
        // rest. The tests expect these to give fsBlock, fsAllowed and scanning in turn.
        table.push_back("6 result=41");
        table.push_back("8 match=http://blocked.pl/ result=1 param2=S");
        table.push_back("8 match=http://allowed.pl/ result=2 param2=");
        table.push_back("8 match=https://blocked.pl/ result=1 param2=S");
        table.push_back("8 match=https://www.blocked.pl/ result=1 param2=S");
        table.push_back("8 match=https://allowed.pl/ result=2 param2=");
        table.push_back("8 result=0");
        SetAgentTable(table);
        Attach();
    }

    // Sends on a fresh context and keeps the log id and visit flag it leaves, for tests that check
    // the log row.
    TFilterState StateAfter(const std::string& request) {
        SocketFilterContext context{};
        Send(context, request);
        lastLogId = context.FLogId;
        lastLogIsVisit = context.FLogIsVisit != 0;
        return static_cast<TFilterState>(context.FState);
    }

    // The agent's commands of one number, without the load work's.
    std::vector<std::string> Commands(int command) const {
        std::vector<std::string> found;
        for (const std::string& line : AgentCommands()) {
            // The trailing space in the prefix keeps command 1 from matching the lines of command
            // 12.
            if (line.rfind(std::to_string(command) + " ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    // The visits posted to the agent, "<address>|<category>" each, in order;
    // none may have been sent (command 6) while the agent window answers.
    std::vector<std::string> Visits() const {
        EXPECT_TRUE(Commands(6).empty()) << "a visit went the slow way";
        std::vector<std::string> visits;
        for (const std::string& line : Commands(foundation::acPostURLToLog)) {
            std::size_t number = line.find(' ') + 1;
            visits.push_back(line.substr(line.find(" 0 ", number) + 3));
        }
        return visits;
    }

    // The states after each send of one connection, shown to the filter as
    // the provider does: the bytes kept back while the state is
    // fsRequestPending, followed by the new ones.
    std::vector<std::int32_t> StatesOfSends(const std::vector<std::string>& sends) {
        SocketFilterContext context{};
        std::vector<std::int32_t> states;
        std::string kept;
        for (const std::string& bytes : sends) {
            // While the state is pending, the bytes kept so far are shown again with the new ones,
            // so the filter sees one growing buffer; any other state drops them.
            std::string shown = kept + bytes;
            Send(context, shown);
            kept = context.FState == fsRequestPending ? shown : std::string();
            states.push_back(context.FState);
        }
        return states;
    }

    // Filled only by StateAfter.
    std::int32_t lastLogId = 0;
    bool lastLogIsVisit = false;
};

TEST_F(RequestTest, TheLoadWorkStartsTheAgentAndLogsAChildIn) {
    AttachWithChild();
    EXPECT_FALSE(Lib().FilterErrorFlag);
    EXPECT_EQ(Block().FUserId, 7);
    auto commands = AgentCommands();
    ASSERT_GE(commands.size(), 2u);
    // The load work opens with command 0 and ends with command 12, whose table row logs in user 7.
    EXPECT_EQ(commands[0].substr(0, 2), "0 ");
    EXPECT_EQ(commands.back().substr(0, 3), "12 ");
}

TEST_F(RequestTest, AnAllowedAddressIsNeitherLoggedNorScanned) {
    AttachWithChild();
    EXPECT_EQ(StateAfter(Get("/index.html", "allowed.pl")), fsAllowed);
    EXPECT_TRUE(Visits().empty());
    // An allowed address takes exactly one check, shown with zeros before the address and an empty
    // category after the bar.
    ASSERT_EQ(Commands(8).size(), 1u);
    EXPECT_EQ(Commands(8)[0], "8 0 0 http://allowed.pl/index.html|");
}

TEST_F(RequestTest, ABlockedAddressIsBlockedAndLoggedWithItsCategory) {
    AttachWithChild();
    EXPECT_EQ(StateAfter(Get("/a/b.php?x=1", "blocked.pl")), fsBlock);
    // A blocked visit is posted with its log id and category S, and the same id stays in the
    // context for later hits.
    EXPECT_GT(lastLogId, 0);
    EXPECT_TRUE(lastLogIsVisit);
    EXPECT_EQ(Commands(21), std::vector<std::string>{"21 " + std::to_string(lastLogId) +
                                                     " 0 http://blocked.pl/a/b.php?x=1|S"});
    EXPECT_TRUE(Commands(6).empty());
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
    auto logs = Visits();
    // A logged row is the whole address, the bar and the category, which may be empty.
    if (c.logged) {
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0], std::string("http://www.example.pl") + c.target + "|" + c.logged);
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
    // Query words are matched in any case: PIES finds the listed word pies of category S, which
    // blocks before any address check and is logged with that category. psy is not listed and
    // leaves the page to scanning.
    EXPECT_EQ(StateAfter(Get("/search?q=Du%C5%BCy+PIES")), fsBlock);
    EXPECT_EQ(Visits(),
              std::vector<std::string>{"http://www.example.pl/search?q=Du%C5%BCy+PIES|S"});
    EXPECT_TRUE(Commands(8).empty()) << "a query hit needs no address check";
    EXPECT_EQ(StateAfter(Get("/search?q=psy")), fsScanPage);
}

TEST_F(RequestTest, TheMarkerWordIsAlwaysBlockedAndNeverLogged) {
    AttachWithChild();
    // The marker word blocks on its own and also as the start of a longer query word, yet neither
    // request is logged.
    EXPECT_EQ(StateAfter(Get("/?vigilor-stronazablokowana")), fsBlock);
    EXPECT_EQ(StateAfter(Get("/?q=pies+vigilor-stronazablokowanax")), fsBlock);
    EXPECT_TRUE(Visits().empty());
}

TEST_F(RequestTest, OnlyGetAndPostAreAnalysedInAnyCase) {
    AttachWithChild();
    // Method names match in any case, so get and Post are analysed and their .exe target blocks.
    // Other methods pass without analysis, which leaves exactly two address checks.
    EXPECT_EQ(StateAfter("get /x.exe HTTP/1.0\r\nHost: a.pl\r\n\r\n"), fsBlock);
    EXPECT_EQ(StateAfter("Post /x.exe HTTP/1.0\r\nHost: a.pl\r\n\r\n"), fsBlock);
    for (const char* method : {"HEAD", "PUT", "OPTIONS"}) {
        EXPECT_EQ(StateAfter(std::string(method) + " /x.exe HTTP/1.0\r\nHost: a.pl\r\n\r\n"),
                  fsPass);
    }
    EXPECT_TRUE(Commands(8).size() == 2u);
}

// The ways a request can be written, sent as a program sends them: the
// filter sees the bytes kept back so far followed by each new send, as the
// provider shows them while the state is fsRequestPending.
struct ShapeCase {
    const char* name;
    std::vector<std::string> sends;
    TFilterState state;
    const char* checked; // the address of command 8, or nullptr for none
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestShapeTest : public RequestTest, public testing::WithParamInterface<ShapeCase> {};

// Each send before the last must hold the request back; the whole request is then checked once,
// with its address normalised.
TEST_P(RequestShapeTest, EveryWritingOfARequestIsCheckedOnceWhole) {
    AttachWithChild();
    const ShapeCase& c = GetParam();
    std::vector<std::int32_t> states = StatesOfSends(c.sends);
    for (std::size_t i = 0; i + 1 < states.size(); ++i) {
        EXPECT_EQ(states[i], fsRequestPending) << "send " << i << " goes nowhere yet";
    }
    EXPECT_EQ(states.back(), c.state);
    auto checks = Commands(8);
    if (c.checked) {
        EXPECT_EQ(checks, std::vector<std::string>{std::string("8 0 0 ") + c.checked + "|"});
    } else {
        EXPECT_TRUE(checks.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RequestShapeTest,
    testing::Values(
        ShapeCase{
            "HostHeader", {Get("/a.html", "blocked.pl")}, fsBlock, "http://blocked.pl/a.html"},
        ShapeCase{
            "TrailingDot", {Get("/a.html", "blocked.pl.")}, fsBlock, "http://blocked.pl/a.html"},
        ShapeCase{"NoBlankAfterTheColon",
                  {"GET /a.html HTTP/1.1\r\nHost:blocked.pl\r\n\r\n"},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"CapitalsAndTabs",
                  {"GET /a.html HTTP/1.1\r\nhOsT:\tBLOCKED.Pl\t\r\n\r\n"},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"Port", {Get("/a.html", "blocked.pl:8080")}, fsBlock, "http://blocked.pl/a.html"},
        ShapeCase{"EverythingAtOnce",
                  {Get("/a.html", "Blocked.PL.:80")},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"AbsoluteTarget",
                  {"GET http://User@BLOCKED.pl.:81/a.html HTTP/1.0\r\n\r\n"},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"BareLineFeeds",
                  {"GET /a.html HTTP/1.1\nHost: blocked.pl\n\n"},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"LineThenHeaders",
                  {"GET /a.html HTTP/1.1\r\n", "Host: blocked.pl\r\nAccept: */*\r\n\r\n"},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"CutInTheHost",
                  {"GET /a.html HTTP/1.1\r\nHost: blo", "cked.pl\r\n", "\r\n"},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"CutInTheTarget",
                  {"GET /setup.e", "xe HTTP/1.1\r\nHost: a.pl\r\n\r\n"},
                  fsBlock,
                  "http://a.pl/setup.exe"},
        ShapeCase{"ByteByByte",
                  {"GE", "T /a.html", " HTTP/1.1", "\r", "\nHost: blocked.pl", "\r\n\r", "\n"},
                  fsBlock,
                  "http://blocked.pl/a.html"},
        ShapeCase{"BeginsLikeARequestOnly", {"G", "ET\x01\x02\x03\x04"}, fsPass, nullptr},
        ShapeCase{"ShortBeginningOnly", {"G", "XY"}, fsPass, nullptr},
        ShapeCase{"HostHeaderLineWithoutEnd",
                  {"GET /d.html HTTP/1.0\r\nHost: blocked.pl"},
                  fsRequestPending,
                  nullptr},
        ShapeCase{"BlankBeforeTheColon",
                  {"GET /c.html HTTP/1.0\r\nHost : blocked.pl\r\n\r\n"},
                  fsBlock,
                  "http://blocked.pl/c.html"},
        ShapeCase{"WithoutVersion", {"GET /a.html\r\n"}, fsScanPage, "http:///a.html"},
        ShapeCase{"OwnSite", {Get("/x.exe", "www.VIGILOR.info.")}, fsPass, nullptr},
        ShapeCase{"OwnSiteItself", {Get("/x.exe", "quillmoor.pl:443")}, fsPass, nullptr},
        ShapeCase{"EndsLikeAnOwnSite",
                  {Get("/x.html", "evilvigilor.info")},
                  fsScanPage,
                  "http://evilvigilor.info/x.html"},
        ShapeCase{"OwnSiteInFront",
                  {Get("/x.exe", "vigilor.info.evil.pl")},
                  fsBlock,
                  "http://vigilor.info.evil.pl/x.exe"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST_F(RequestTest, BytesThatBeginNoRequestKeepTheDecisionOfTheirRequest) {
    AttachWithChild();
    SocketFilterContext context{};
    // Content-Length 14 matches the body sent two steps later, so those bytes belong to the
    // blocked request.
    Send(context, "POST /a.html HTTP/1.1\r\nHost: blocked.pl\r\nContent-Length: 14\r\n\r\n");
    EXPECT_EQ(context.FState, fsBlock);
    Send(context, "GET /");
    EXPECT_EQ(context.FState, fsBlock) << "five bytes or less are no request";
    Send(context, "name=value&x=y");
    EXPECT_EQ(context.FState, fsBlock) << "the body of the blocked request";
    Send(context, "HEAD /a.html HTTP/1.1\r\nHost: blocked.pl\r\n\r\n");
    EXPECT_EQ(context.FState, fsPass) << "a new request that is not analysed";
}

TEST_F(RequestTest, AHeadThatDoesNotEndWithinTheLimitIsBlocked) {
    AttachWithChild();
    // The long head does end, so it is judged by its Host like any other. The next two never reach
    // a blank line within kRequestHeadLimit and are blocked.
    std::string longLine = "GET /a.html HTTP/1.1\r\nX-Long: " + std::string(65536, 'x') +
                           "\r\nHost: blocked.pl\r\n\r\n";
    EXPECT_EQ(StateAfter(longLine), fsBlock);
    EXPECT_EQ(Commands(8).size(), 1u) << "a whole head is analysed at any size";
    EXPECT_EQ(StateAfter("GET /a.html HTTP/1.1\r\nX-Long: " + std::string(kRequestHeadLimit, 'x')),
              fsBlock);
    EXPECT_EQ(StateAfter("GET " + std::string(kRequestHeadLimit, 'a')), fsBlock);
    EXPECT_EQ(Commands(8).size(), 1u) << "a cut head is blocked without asking";
    EXPECT_EQ(Visits().size(), 1u) << "only the whole head is logged";
    // Line ends alone leave the state at 0, the value of a context that was never set.
    EXPECT_EQ(StateAfter("\r\n\r\n\r\n\r\n"), 0) << "line ends alone begin no request";
}

// HTTPS: the server name of a connection's ClientHello is checked as the
// address "https://host/"; a blocked one is refused and logged.
struct HttpsCase {
    const char* name;
    std::string serverName;
    std::size_t recordSize;
    TFilterState state;
    const char* logged; // the row of command 6, or nullptr for none
};

void PrintTo(const HttpsCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpsTest : public RequestTest, public testing::WithParamInterface<HttpsCase> {};

TEST_P(HttpsTest, TheServerNameDecidesTheConnection) {
    AttachWithChild();
    const HttpsCase& c = GetParam();
    // The hello is shown in sends of 100 bytes; a recordSize of 30 also spreads it over many
    // records.
    std::string hello = ClientHello(HelloShape{c.serverName, c.recordSize});
    std::vector<std::string> sends;
    for (std::size_t at = 0; at < hello.size(); at += 100) {
        sends.push_back(hello.substr(at, 100));
    }
    std::vector<std::int32_t> states = StatesOfSends(sends);
    for (std::size_t i = 0; i + 1 < states.size(); ++i) {
        EXPECT_EQ(states[i], fsRequestPending) << "send " << i;
    }
    EXPECT_EQ(states.back(), c.state);
    if (c.logged) {
        EXPECT_EQ(Visits(), std::vector<std::string>{c.logged});
    } else {
        EXPECT_TRUE(Visits().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ServerNames, HttpsTest,
    testing::Values(HttpsCase{"Blocked", "blocked.pl", 16384, fsRefused, "https://blocked.pl/|S"},
                    HttpsCase{"BlockedWritten", "WWW.Blocked.PL.", 16384, fsRefused,
                              "https://www.blocked.pl/|S"},
                    HttpsCase{"BlockedOverRecords", "blocked.pl", 30, fsRefused,
                              "https://blocked.pl/|S"},
                    HttpsCase{"Unknown", "szkola.pl", 16384, fsPass, "https://szkola.pl/|"},
                    HttpsCase{"Allowed", "allowed.pl", 16384, fsPass, nullptr},
                    HttpsCase{"OwnSite", "www.vigilor.info", 16384, fsPass, nullptr},
                    HttpsCase{"NoServerName", "", 16384, fsPass, nullptr}),
    [](const testing::TestParamInfo<HttpsCase>& info) { return std::string(info.param.name); });

// A proxy's tunnel: its target is checked as "https://host/" (a blocked one
// refused and logged), and what the tunnel carries is judged as a
// connection of its own.
struct TunnelCase {
    const char* name;
    std::vector<std::string> sends;
    std::vector<std::int32_t> states;
    std::vector<std::string> checked; // the addresses of command 8
    std::vector<std::string> logged;  // the rows of command 6
};

void PrintTo(const TunnelCase& c, std::ostream* os) {
    *os << c.name;
}

class TunnelTest : public RequestTest, public testing::WithParamInterface<TunnelCase> {};

TEST_P(TunnelTest, TheTargetAndWhatTheTunnelCarriesAreJudged) {
    AttachWithChild();
    const TunnelCase& c = GetParam();
    // The whole list of states is compared. An allowed or unlisted CONNECT therefore leaves state
    // 0, and the bytes the tunnel carries next are judged afresh.
    EXPECT_EQ(StatesOfSends(c.sends), c.states);
    std::vector<std::string> checked;
    for (const std::string& address : c.checked) {
        checked.push_back("8 0 0 " + address + "|");
    }
    EXPECT_EQ(Commands(8), checked);
    std::vector<std::string> logged;
    for (const std::string& row : c.logged) {
        logged.push_back(row);
    }
    EXPECT_EQ(Visits(), logged);
}

const std::string kConnectAllowed =
    "CONNECT allowed.pl:443 HTTP/1.1\r\nHost: allowed.pl:443\r\n\r\n";

// A CONNECT target is lower-cased and loses its port and trailing dot. A ClientHello in the tunnel
// is checked again by its own name, even when it is the target's, which gives two checks but one
// log row. A plain request in the tunnel is judged as http, and a CONNECT with no host is refused
// without a check.
INSTANTIATE_TEST_SUITE_P(
    Targets, TunnelTest,
    testing::Values(
        TunnelCase{"Blocked",
                   {"CONNECT Blocked.PL.:443 HTTP/1.1\r\nHost: blocked.pl:443\r\n\r\n"},
                   {fsRefused},
                   {"https://blocked.pl/"},
                   {"https://blocked.pl/|S"}},
        TunnelCase{"BlockedInPieces",
                   {"CONN", "ECT blocked.pl:443 HTTP/1.1\r\n", "Host: blocked.pl\r\n\r\n"},
                   {fsRequestPending, fsRequestPending, fsRefused},
                   {"https://blocked.pl/"},
                   {"https://blocked.pl/|S"}},
        TunnelCase{"UnlistedThenItsClientHello",
                   {"CONNECT szkola.pl:443 HTTP/1.1\r\n\r\n", ClientHello(HelloShape{"szkola.pl"})},
                   {0, fsPass},
                   {"https://szkola.pl/", "https://szkola.pl/"},
                   {"https://szkola.pl/|"}},
        TunnelCase{"AllowedThenABlockedServerName",
                   {kConnectAllowed, ClientHello(HelloShape{"blocked.pl"})},
                   {0, fsRefused},
                   {"https://allowed.pl/", "https://blocked.pl/"},
                   {"https://blocked.pl/|S"}},
        TunnelCase{"AllowedThenAClientHelloInPieces",
                   {kConnectAllowed, ClientHello(HelloShape{"blocked.pl"}).substr(0, 1),
                    ClientHello(HelloShape{"blocked.pl"}).substr(1)},
                   {0, fsRequestPending, fsRefused},
                   {"https://allowed.pl/", "https://blocked.pl/"},
                   {"https://blocked.pl/|S"}},
        TunnelCase{"AllowedThenAPlainRequest",
                   {kConnectAllowed, Get("/a.html", "blocked.pl")},
                   {0, fsBlock},
                   {"https://allowed.pl/", "http://blocked.pl/a.html"},
                   {"http://blocked.pl/a.html|S"}},
        TunnelCase{"NoHost", {"CONNECT /a.html HTTP/1.1\r\n\r\n"}, {fsRefused}, {}, {}}),
    [](const testing::TestParamInfo<TunnelCase>& info) { return std::string(info.param.name); });

// The first bytes of a connection are held back however few they are: a
// ClientHello sent a byte or two first is still read whole.
class CutClientHelloTest : public RequestTest, public testing::WithParamInterface<std::size_t> {};

// Held bytes are judged only when the rest arrives, so even one or two leading bytes end refused
// and logged once.
TEST_P(CutClientHelloTest, IsHeldBackUntilWholeAndThenJudged) {
    AttachWithChild();
    std::string hello = ClientHello(HelloShape{"blocked.pl"});
    EXPECT_EQ(StatesOfSends({hello.substr(0, GetParam()), hello.substr(GetParam())}),
              (std::vector<std::int32_t>{fsRequestPending, fsRefused}));
    EXPECT_EQ(Visits(), std::vector<std::string>{"https://blocked.pl/|S"});
}

INSTANTIATE_TEST_SUITE_P(FirstSends, CutClientHelloTest, testing::Values(1, 2, 3, 5, 6));

TEST_F(RequestTest, AConnectionsFirstBytesThatNeverBecomeAClientHelloAreRefused) {
    AttachWithChild();
    std::string hello = ClientHello(HelloShape{"szkola.pl"});
    hello[3] = '\x7f'; // a record longer than any
    EXPECT_EQ(StatesOfSends({hello.substr(0, 1), hello.substr(1)}),
              (std::vector<std::int32_t>{fsRequestPending, fsRefused}));
    // Whole records of a message that does not end within the limit.
    std::string records;
    // Records of 16384 bytes, each behind a 5-byte header, are added until their total reaches
    // kRequestHeadLimit, so the message cannot end within the limit.
    while (records.size() < kRequestHeadLimit) {
        std::string body(16384, 'x');
        if (records.empty()) {
            body.replace(0, 4, "\x01\x00\xff\xff");
        }
        records += std::string("\x16\x03\x01\x40\x00", 5) + body;
    }
    EXPECT_EQ(StateAfter(records), fsRefused);
}

// A ClientHello without a server name (an address typed as a number) is
// checked and logged by the address the connection goes to.
struct AddressCase {
    const char* name;
    int family;
    const char* address;
    TFilterState state;
    const char* logged; // the row of command 6, or nullptr for none
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressTest : public RequestTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, AClientHelloWithoutANameIsCheckedByItsAddress) {
    const AddressCase& c = GetParam();
    // The extra row blocks the IPv4 address over https; the peer is handed to Send as the
    // connection's address.
    AttachWithChild({"8 match=https://10.0.0.9/ result=1 param2=S"});
    sockaddr_storage peer{};
    if (c.family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer);
        in->sin_family = AF_INET;
        ASSERT_EQ(::inet_pton(AF_INET, c.address, &in->sin_addr), 1);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
        in6->sin6_family = AF_INET6;
        ASSERT_EQ(::inet_pton(AF_INET6, c.address, &in6->sin6_addr), 1);
    }
    SocketFilterContext context{};
    Send(context, ClientHello(HelloShape{""}), reinterpret_cast<sockaddr*>(&peer));
    EXPECT_EQ(context.FState, c.state);
    if (c.logged) {
        EXPECT_EQ(Visits(), std::vector<std::string>{c.logged});
    } else {
        EXPECT_TRUE(Visits().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    testing::Values(AddressCase{"Blocked", AF_INET, "10.0.0.9", fsRefused, "https://10.0.0.9/|S"},
                    AddressCase{"Unlisted", AF_INET, "127.0.0.1", fsPass, "https://127.0.0.1/|"},
                    AddressCase{"SixUnlisted", AF_INET6, "::1", fsPass, "https://[::1]/|"}),
    [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST_F(RequestTest, AnHttpsConnectionCountsAsInternetTime) {
    AttachWithChild();
    // Setting the last tick 60001 back makes a tick due. The first connection sends it and the
    // second finds it recent, so one command 2 is counted.
    Lib().LastTickTime = Lib().LastTickTime - 60001;
    StateAfter(ClientHello(HelloShape{"szkola.pl"}));
    StateAfter(ClientHello(HelloShape{"blocked.pl"}));
    EXPECT_EQ(Commands(2).size(), 1u);
}

TEST_F(RequestTest, OnlyAConnectionsFirstBytesAreItsClientHello) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, ClientHello(HelloShape{"szkola.pl"}));
    // Once the first bytes have passed, later bytes are not read as a ClientHello: a cut one is
    // neither held back nor checked.
    ASSERT_EQ(context.FState, fsPass);
    Send(context, ClientHello(HelloShape{"blocked.pl"}).substr(0, 40));
    EXPECT_EQ(context.FState, fsPass) << "later handshake records are encrypted, not held";
    EXPECT_EQ(Commands(8).size(), 1u);
}

TEST_F(RequestTest, ARefusedConnectionStaysRefused) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, ClientHello(HelloShape{"blocked.pl"}));
    ASSERT_EQ(context.FState, fsRefused);
    // Refused is final: a later plain request on the same connection does not change it.
    Send(context, Get("/a.html", "szkola.pl"));
    EXPECT_EQ(context.FState, fsRefused);
}

TEST_F(RequestTest, AMalformedClientHelloOfAChildIsRefused) {
    AttachWithChild();
    std::string hello = ClientHello(HelloShape{"szkola.pl"});
    hello[5 + 4 + 2 + 32 + 33 + 6 + 2] = '\x7f'; // the extensions run past the message
    EXPECT_EQ(StateAfter(hello), fsRefused);
    // Malformed bytes are refused before any address check.
    EXPECT_TRUE(Commands(8).empty());
}

TEST_F(RequestTest, NobodyLoggedInRefusesHttps) {
    // Only command 12 is scripted, and it answers result 0, so nobody is logged in.
    SetAgentTable({"12 result=0"});
    Attach();
    EXPECT_EQ(StateAfter(ClientHello(HelloShape{"szkola.pl"})), fsRefused);
}

// A failure inside the send path (here: the agent's mutex cannot be opened
// any more) must leave no socket open for the request.
TEST_F(RequestTest, AFailureInTheSendPathBlocksTheRequest) {
    AttachWithChild();
    // The first request builds the lists while the agent's mutex still works, so what follows
    // fails only in the send path.
    ASSERT_EQ(StateAfter(Get("/a.html")), fsScanPage) << "the lists are built";
    CloseAgentMutex();
    std::string lockFile =
        platform::NamesDir(platform::OwnNameScope()) + std::string(kAgentMutexName) + ".lock";
    std::filesystem::remove(lockFile);
    // A symlink to /dev/null in place of the lock file keeps the mutex from being opened again.
    std::filesystem::create_symlink("/dev/null", lockFile);
    SocketFilterContext context{};
    // Starting from fsPass shows that the failure overrides the state a context had: the plain
    // request ends blocked and the ClientHello refused.
    context.FState = fsPass;
    Send(context, Get("/b.html", "szkola.pl"));
    EXPECT_EQ(context.FState, fsBlock);
    SocketFilterContext tls{};
    Send(tls, ClientHello(HelloShape{"szkola.pl"}));
    EXPECT_EQ(tls.FState, fsRefused);
    auto boxes = MessageBoxCaptions();
    // Each failing send shows one critical-error box, two in all.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Vigilor - Błąd krytyczny (WSPSend)"), 2);
    std::filesystem::remove(lockFile);
}

TEST_F(RequestTest, AParentPassesWithoutChecksAndGetsNoWords) {
    std::string words = sandbox.Root() + "/words.src";
    std::ofstream(words, std::ios::binary) << WordFile({"kot\tP\t"});
    // A parent's login names a word file too, yet the lists keep no page words, and no request is
    // checked or ticked.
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
    // The page for nobody logged in replaces whatever the network sent.
    std::string page = Receive(context, buffer, "network");
    EXPECT_NE(page.find("Nikt nie jest zalogowany"), std::string::npos);
}

TEST_F(RequestTest, ABlockedPageCarriesTheChildsNameAndTheInstallFolder) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, Get("/", "blocked.pl"));
    ReceiveBuffer buffer(8192);
    std::string page = Receive(context, buffer, "network");
    // The block page comes with its own HTTP/1.0 header and names both the child and the install
    // folder.
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(page.find("Ala, ta strona"), std::string::npos);
    EXPECT_NE(page.find(install), std::string::npos);
}

TEST_F(RequestTest, AHitInTheResponseUpdatesTheCategoryOfItsLogRow) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, Get("/page.html"));
    ASSERT_GT(context.FLogId, 0);
    ASSERT_EQ(context.FLogIsVisit, 1);
    ReceiveBuffer buffer(8192);
    // kot is listed for P, which this child blocks, so the posted row is updated by command 22
    // with the context's log id and category P.
    Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\n<p>ryba i kot</p>\r\n");
    EXPECT_EQ(Commands(22),
              std::vector<std::string>{"22 0 " + std::to_string(context.FLogId) + " P|"})
        << "ryba is listed for V, which this child has not blocked";
    EXPECT_TRUE(Commands(7).empty());
}

// The agent's answer to command 8 unpublishes its window: the post finds
// none, and the visit is sent as command 6, which finds the agent again.
TEST_F(RequestTest, AVisitThatCannotBePostedIsSentAndItsHitNamesTheRecordNumber) {
    AttachWithChild({"8 match=http://www.example.pl/lost result=0 wnd=0"});
    SocketFilterContext context{};
    // This address's row answers with wnd=0, so the visit post finds no window and goes as command
    // 6. The answer 41 becomes the log id, with the visit flag 0, and a hit then updates record 41
    // through command 7 rather than command 22.
    Send(context, Get("/lost.html"));
    EXPECT_EQ(context.FState, fsScanPage);
    EXPECT_EQ(context.FLogId, 41);
    EXPECT_EQ(context.FLogIsVisit, 0);
    ReceiveBuffer buffer(8192);
    Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\n<p>kot</p>\r\n");
    EXPECT_EQ(Commands(6), std::vector<std::string>{"6 0 0 http://www.example.pl/lost.html|"});
    EXPECT_TRUE(Commands(21).empty());
    EXPECT_EQ(Commands(7), std::vector<std::string>{"7 0 41 P|"});
    EXPECT_TRUE(Commands(22).empty());
}

TEST_F(RequestTest, AResponseToAnUnloggedRequestUpdatesNoEarlierLogRow) {
    AttachWithChild();
    SocketFilterContext context{};
    Send(context, Get("/page.html"));
    // The second request is a script, scanned but not logged, so the hit in its response updates
    // no row, not even the earlier page's.
    Send(context, Get("/app.js"));
    ReceiveBuffer buffer(8192);
    Receive(context, buffer, "var kot = 1;\r\n");
    EXPECT_EQ(context.FState, fsDone);
    EXPECT_TRUE(Commands(7).empty());
}

TEST_F(RequestTest, ATimeTickGoesToTheAgentAtMostOnceAMinute) {
    AttachWithChild();
    // Setting the last tick 60001 back makes one tick due; the second request finds it just sent.
    Lib().LastTickTime = Lib().LastTickTime - 60001;
    StateAfter(Get("/a.html"));
    StateAfter(Get("/b.html"));
    EXPECT_EQ(Commands(2).size(), 1u);
}

TEST_F(RequestTest, NoTimeTickWhileTheTimeWasExceeded) {
    AttachWithChild();
    StateAfter(Get("/a.html")); // builds the lists for the child
    // With the time already exceeded, a due tick is not sent.
    Lib().TimeWasExceeded = true;
    Lib().LastTickTime = Lib().LastTickTime - 60001;
    StateAfter(Get("/b.html"));
    EXPECT_TRUE(Commands(2).empty());
}

} // namespace
} // namespace netfilter::testing_support

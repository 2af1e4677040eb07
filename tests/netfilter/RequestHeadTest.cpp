/*
 * Tests the request-head helpers and the ClientHello reader on literal byte strings, each row
 * carrying a name that gtest uses for the test. For a head, StartsRequestLine decides whether
 * bytes begin a request, and AwaitsRequestHead whether more bytes are needed before the blank
 * line. HeaderValue looks for a field within the head only. For TLS, ReadClientHello classifies
 * whole, cut, altered or foreign bytes built with the ClientHello helper, and gives a server name
 * only when it reads a complete hello.
 */
#include "netfilter/http/RequestHead.h"

#include "netfilter/http/TlsClientHello.h"
#include "tests/netfilter/TlsTestHello.h"

#include <gtest/gtest.h>

namespace netfilter {
namespace {

using testing_support::ClientHello;
using testing_support::HelloShape;

// One row: the bytes, whether they begin a request, whether the head still waits for its blank
// line, and the Host value expected.
struct HeadCase {
    const char* name;
    const char* bytes;
    bool startsRequest;
    bool awaitsHead;
    const char* host; // HeaderValue(bytes, "host")
};

void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestHeadTest : public testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadTest, TheHeadIsCompleteAtItsBlankLineAndTheHostIsFoundInIt) {
    const HeadCase& c = GetParam();
    EXPECT_EQ(StartsRequestLine(c.bytes), c.startsRequest);
    // AwaitsRequestHead is only asked about bytes that begin a request; the other rows give false
    // for it.
    if (c.startsRequest) {
        EXPECT_EQ(AwaitsRequestHead(c.bytes), c.awaitsHead);
    }
    EXPECT_EQ(HeaderValue(c.bytes, "host"), c.host);
}

// Bare line feeds end lines, and the field name matches in any case with blanks allowed around the
// colon. The value is trimmed and the first Host wins, while a Host after the blank line is body.
// Leading line ends are skipped. A request line without a version is a whole request, a lower-case
// version still awaits more, and bytes without a method begin no request.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RequestHeadTest,
    testing::Values(
        HeadCase{"Whole", "GET /a HTTP/1.1\r\nHost: a.pl\r\n\r\n", true, false, "a.pl"},
        HeadCase{"BareLineFeeds", "GET /a HTTP/1.1\nHost: a.pl\n\n", true, false, "a.pl"},
        HeadCase{"LineOnly", "GET /a HTTP/1.1\r\n", true, true, ""},
        HeadCase{"CutInTheLine", "GET /a HT", true, true, ""},
        HeadCase{"CutInTheHost", "GET /a HTTP/1.1\r\nHost: a.p", true, true, ""},
        HeadCase{"HostLineWithoutBlankLine", "GET /a HTTP/1.1\r\nHost: a.pl\r\n", true, true,
                 "a.pl"},
        HeadCase{"NoBlankAfterColon", "GET / HTTP/1.1\r\nHost:a.pl\r\n\r\n", true, false, "a.pl"},
        HeadCase{"TabsAndCase", "GET / HTTP/1.1\r\nhOST \t:\t A.pl \r\n\r\n", true, false, "A.pl"},
        HeadCase{"FirstHostWins", "GET / HTTP/1.1\r\nHost: a.pl\r\nHost: b.pl\r\n\r\n", true, false,
                 "a.pl"},
        HeadCase{"HostInTheBodyIsNoField", "POST / HTTP/1.1\r\nX: 1\r\n\r\nHost: b.pl\r\n", true,
                 false, ""},
        HeadCase{"LeadingLineEnds", "\r\n\r\nGET / HTTP/1.0\r\nHost: a.pl\r\n\r\n", true, false,
                 "a.pl"},
        HeadCase{"VersionInLowerCase", "GET / http/1.1\r\n", true, true, ""},
        HeadCase{"NoVersionIsAWholeRequest", "GET /a\r\n", true, false, ""},
        HeadCase{"RequestBody", "name=value&x=1", false, false, ""},
        HeadCase{"Binary", "\x16\x03\x01\x02\x00", false, false, ""},
        HeadCase{"NoMethod", " / HTTP/1.1\r\n", false, false, ""}),
    [](const testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

// One row: the bytes, the read result expected, and the server name it should leave.
struct HelloCase {
    const char* name;
    std::string bytes;
    ClientHelloRead read;
    const char* serverName;
};

void PrintTo(const HelloCase& c, std::ostream* os) {
    *os << c.name;
}

// A whole ClientHello for the given name. A small recordSize, such as 7 in ManyRecords, spreads it
// over many records, which must still read Complete.
std::string Whole(const char* name, std::size_t recordSize = 16384) {
    return ClientHello(HelloShape{name, recordSize});
}

class ClientHelloTest : public testing::TestWithParam<HelloCase> {};

TEST_P(ClientHelloTest, TheServerNameIsReadFromAWholeClientHelloOnly) {
    const HelloCase& c = GetParam();
    // The name starts filled, so each row proves ReadClientHello leaves it empty whenever it reads
    // no name, every failing case included.
    std::string name = "left over";
    EXPECT_EQ(ReadClientHello(c.bytes, name), c.read);
    EXPECT_EQ(name, c.serverName);
}

// Takes the bytes by value, so the altered copy leaves the caller's string as it was.
std::string WithByte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// Cuts at 4 or 40 bytes, or at 25 inside 20-byte records, read Incomplete. Byte 84 (5 + 4 + 2 + 32
// + 33 + 6 + 2) set to 0x7f reads Malformed, as do an empty record and a message over the limit.
// Other leading bytes read NotClientHello, with the name always left empty.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ClientHelloTest,
    testing::Values(
        HelloCase{"OneRecord", Whole("www.example.pl"), ClientHelloRead::Complete,
                  "www.example.pl"},
        HelloCase{"NameFirst", ClientHello({"a.pl", 16384, false}), ClientHelloRead::Complete,
                  "a.pl"},
        HelloCase{"ManyRecords", Whole("long-name.example.pl", 7), ClientHelloRead::Complete,
                  "long-name.example.pl"},
        HelloCase{"NoName", Whole(""), ClientHelloRead::Complete, ""},
        HelloCase{"CutInTheRecordHeader", Whole("a.pl").substr(0, 4), ClientHelloRead::Incomplete,
                  ""},
        HelloCase{"CutInTheMessage", Whole("a.pl").substr(0, 40), ClientHelloRead::Incomplete, ""},
        HelloCase{"CutBetweenRecords", Whole("a.pl", 20).substr(0, 25), ClientHelloRead::Incomplete,
                  ""},
        HelloCase{"FollowedByOtherRecords", Whole("a.pl") + "\x14\x03\x03\x00\x01\x01",
                  ClientHelloRead::Complete, "a.pl"},
        HelloCase{"OtherHandshakeMessage", WithByte(Whole("a.pl"), 5, '\x10'),
                  ClientHelloRead::NotClientHello, ""},
        HelloCase{"ApplicationData", WithByte(Whole("a.pl"), 0, '\x17'),
                  ClientHelloRead::NotClientHello, ""},
        HelloCase{"HttpRequest", "GET / HTTP/1.1\r\n\r\n", ClientHelloRead::NotClientHello, ""},
        HelloCase{"ExtensionsOverrun", WithByte(Whole("a.pl"), 5 + 4 + 2 + 32 + 33 + 6 + 2, '\x7f'),
                  ClientHelloRead::Malformed, ""},
        HelloCase{"RecordOfNothing", std::string("\x16\x03\x01\x00\x00", 5),
                  ClientHelloRead::Malformed, ""},
        HelloCase{"MessageOverTheLimit", std::string("\x16\x03\x01\x00\x04\x01\x7f\xff\xff", 9),
                  ClientHelloRead::Malformed, ""}),
    [](const testing::TestParamInfo<HelloCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace netfilter

#include "netfilter/entry/ResponseInspection.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/http/HttpText.h"
#include "netfilter/http/ResponseStream.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "platform/codepage/Codepage.h"
#include "tests/common/ContentCodings.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>

// The scan of a page's response in the scan state, driven as the provider
// drives it: WSPRecv first, the network only when it says so, WSPRecvCheck
// after each network read and at the network's end of data.
namespace netfilter::testing_support {
namespace {

using ::testing_support::Chunked;
using ::testing_support::Encode;

const std::string kOk = "HTTP/1.1 200 OK\r\n";

std::string WithLength(const std::string& body, const std::string& headers = "") {
    return kOk + "Content-Type: text/html\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" +
           body;
}

std::string ChunkedPage(const std::string& body, std::size_t chunkSize,
                        const std::string& headers = "") {
    return kOk + headers + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(body, chunkSize);
}

// What the program sees of the head and after it.
std::string BodyOf(const std::string& program) {
    std::size_t end = program.find("\r\n\r\n");
    return end == std::string::npos ? program : program.substr(end + 4);
}
std::string HeadOf(const std::string& program) {
    return program.substr(0, program.find("\r\n\r\n") + 4);
}

// The line ends before the notice depend on where the reads were cut: they
// went out when the read before held them.
std::string WithoutLineEndsBeforeNotice(std::string body) {
    std::size_t notice = body.rfind("PAGE4");
    if (notice != std::string::npos && notice > 0) {
        std::size_t lineEnds = body.find_last_not_of("\r\n", notice - 1) + 1;
        body.erase(lineEnds, notice - lineEnds);
    }
    return body;
}

class ResponseScanTest : public FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        LogInChild();
        auto lists = std::make_shared<FilterLists>();
        lists->AddWordFileLines({EncodeWordRow("kot\tP\t"), EncodeWordRow("pies\tS\tM")},
                                Lib().WordListKey, "PSVD");
        lists->Compile();
        ReplaceLists(lists);
        Lib().BlockPageTemplates[bpBlocked] = "PAGE1";
        Lib().BlockPageTemplates[bpInPage] = "PAGE4";
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
    }
    void TearDown() override {
        ReleaseResponse(context);
        FilterFixture::TearDown();
    }

    struct Outcome {
        std::string program; // every byte the program got
        bool ended = false;  // it got the end of data
        bool kept = false;   // the response went out whole and the next one may follow
        bool Over() const { return ended || kept; }
        std::size_t networkReads = 0;
        int rooms = 0;                         // reads behind a room for the unfinished line
        std::vector<std::int32_t> roomPerRead; // the room asked before each network read
    };

    // The network delivers one piece per read (a piece larger than the room
    // behind the filter's over several); then its end of data when
    // `networkEnds`, else nothing more (a kept-alive server waits).
    Outcome Run(std::vector<std::string> network, bool networkEnds = true) {
        Outcome outcome;
        for (int step = 0; step < 100000; ++step) {
            std::int32_t count = 0;
            if (WSPRecv(&context, &buffer.wsabuf, 1, &count) == 0) {
                if (count == 0) {
                    outcome.ended = true;
                    return outcome;
                }
                outcome.program += buffer.Text(count);
                continue;
            }
            outcome.rooms += count > 0;
            outcome.roomPerRead.push_back(count);
            bool more = outcome.networkReads < network.size();
            if (!more && !networkEnds) {
                outcome.kept = context.FState == fsScanPage && context.FScanned == 0 &&
                               context.FResponse == nullptr;
                return outcome;
            }
            std::int32_t room = count;
            count = 0;
            if (more) {
                std::string& piece = network[outcome.networkReads];
                count = buffer.Receive(piece, room);
                if (static_cast<std::size_t>(count) < piece.size())
                    piece.erase(0, static_cast<std::size_t>(count));
                else
                    ++outcome.networkReads;
            }
            buffer.Check(context, room, count);
            if (!more && count == 0) {
                outcome.ended = true;
                return outcome;
            }
            outcome.program += buffer.Text(count);
        }
        ADD_FAILURE() << "the receives never ended";
        return outcome;
    }

    SocketFilterContext context{};
    ReceiveBuffer buffer{1024};
};

// The connection stays for the program's next request: what the server sends
// on it next is scanned as a response of its own.
TEST_F(ResponseScanTest, APageWithoutListedWordsGoesOnWholeWithItsLengthOnAKeptConnection) {
    std::string body = "<p>kotek i piesek</p>\r\n<p>pies</p>\r\n";
    Outcome got = Run({WithLength(body)}, false);
    EXPECT_TRUE(got.kept) << "the body's length is reached: no wait for the server";
    EXPECT_FALSE(got.ended);
    EXPECT_EQ(BodyOf(got.program), body) << "pies is listed for queries and meta keywords only";
    EXPECT_EQ(HeadOf(got.program), kOk + "Content-Type: text/html\r\nConnection: keep-alive\r\n" +
                                       "Content-Length: " + std::to_string(body.size()) +
                                       "\r\n\r\n");
    EXPECT_EQ(context.FState, fsScanPage);
    EXPECT_EQ(context.FResponse, nullptr);

    Outcome next = Run({WithLength("<p>kot</p>\n")}, false);
    EXPECT_TRUE(next.ended);
    EXPECT_EQ(BodyOf(next.program), "PAGE1");
    EXPECT_EQ(context.FState, fsDone);
}

// Too long to hold (as sent, or once decoded), a page goes on as it is
// scanned, under a closing head, and ends with its body; so does one whose
// end is the connection's.
TEST_F(ResponseScanTest, APageTooLongToHoldGoesOnUnderAClosingHeadAndEndsWithItsBody) {
    std::string line = "<p>" + std::string(1000, 'a') + "</p>\n";
    std::string longBody;
    while (longBody.size() <= 256 * 1024)
        longBody += line;
    struct Case {
        std::string response;
        std::string body;
        bool networkEnds;
    };
    const std::string gzipped = WithLength(Encode("gzip", longBody), "Content-Encoding: gzip\r\n");
    for (const Case& c :
         {Case{WithLength(longBody), longBody, false}, Case{gzipped, longBody, false},
          Case{kOk + "Content-Type: text/html\r\n\r\n" + line, line, true}}) {
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
        Outcome got = Run({c.response}, c.networkEnds);
        EXPECT_TRUE(got.ended);
        EXPECT_EQ(BodyOf(got.program), c.body);
        EXPECT_EQ(HeadOf(got.program),
                  kOk + "Content-Type: text/html\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(context.FState, fsDone);
    }
}

TEST_F(ResponseScanTest, AHitInTheFirstReadReplacesTheWholeResponseWithPageOne) {
    for (std::string head : {kOk + "X-Tag: KOT\r\n\r\nbody\r\n", WithLength("<p>kot</p>\n")}) {
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
        Outcome got = Run({head}, false);
        EXPECT_EQ(got.program.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << head;
        EXPECT_EQ(BodyOf(got.program), "PAGE1") << head;
        EXPECT_TRUE(got.ended);
    }
}

// Servers often send the head in a send of its own. Of a response that is
// not held whole (here one that ends with the connection) it is held back
// until the first body bytes are scanned, in the room before them: the body
// is read in place from its first read on, and a hit there still replaces the
// whole response.
TEST_F(ResponseScanTest, AHeadThatCameAloneWaitsInTheRoomBeforeTheFirstBodyRead) {
    struct Case {
        std::vector<std::string> bodyReads;
        std::string program; // the body the program gets; "PAGE1" for the whole response
    };
    const std::vector<Case> cases = {
        {{"<p>raz</p>\n<p>dwa", "</p>\n<p>trzy</p>\n"}, "<p>raz</p>\n<p>dwa</p>\n<p>trzy</p>\n"},
        {{"<p>bez ko", "nca linii", "</p>"}, "<p>bez konca linii</p>"},
        {{"<p>jest kot</p>\n", "<p>dalej</p>\n"}, "PAGE1"},
        {{"<p>jeszcze ", "kot</p>\n"}, "PAGE1"},
    };
    for (const Case& c : cases) {
        std::string body;
        for (const std::string& read : c.bodyReads)
            body += read;
        const std::string head = kOk + "Content-Type: text/html\r\n\r\n";
        std::vector<std::string> reads{head};
        reads.insert(reads.end(), c.bodyReads.begin(), c.bodyReads.end());
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
        Outcome got = Run(reads, true);
        EXPECT_TRUE(got.ended) << body;
        EXPECT_EQ(BodyOf(got.program), c.program) << body;
        const std::string heldHead = kOk + "Content-Type: text/html\r\nConnection: close\r\n\r\n";
        if (c.program != "PAGE1") {
            EXPECT_EQ(HeadOf(got.program), heldHead) << body;
        }
        ASSERT_GE(got.roomPerRead.size(), 2u) << body;
        EXPECT_EQ(static_cast<std::size_t>(got.roomPerRead[1]), heldHead.size())
            << "the first body read goes behind the held head: " << body;
    }
}

// Head and first lines went out; the notice follows the last line before the
// hit, then the end of data, without waiting for the rest from the server.
TEST_F(ResponseScanTest, AHitInALaterReadEndsThePageWithPageFour) {
    std::string first = "<p>one</p>\r\n";
    std::string later = "<p>two</p>\r\n<p>three kot</p>\r\n<p>four</p>\r\n";
    std::string page = WithLength(first + later + std::string(5000, 'x'));
    std::size_t split = page.find(later);
    Outcome got = Run({page.substr(0, split), page.substr(split, later.size())}, false);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(BodyOf(got.program), "<p>one</p>\r\n<p>two</p>PAGE4");
    EXPECT_EQ(context.FState, fsDone);
}

TEST_F(ResponseScanTest, PageFourLongerThanTheBufferComesOverTheNextReceivesWithoutTheNetwork) {
    Lib().BlockPageTemplates[bpInPage] = std::string(1500, '4');
    std::string line(900, 'a');
    Outcome got = Run({kOk + "\r\n" + line + "\r\n", "kot\r\n"}, false);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(got.networkReads, 2u);
    EXPECT_EQ(BodyOf(got.program), line + "\r\n" + std::string(1500, '4'));
}

// Words cut between two reads or two chunks, and a last line without its end.
struct SplitCase {
    const char* name;
    std::vector<std::string> network;
    bool networkEnds;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitWords : public ResponseScanTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitWords, AreFoundAndTheResponseIsCut) {
    Outcome got = Run(GetParam().network, GetParam().networkEnds);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(got.program.find("kot"), std::string::npos) << got.program;
    EXPECT_NE(got.program.find("PAGE"), std::string::npos) << got.program;
}

const std::string kIntro = "<p>" + std::string(300, 'w') + "</p>\n";

INSTANTIATE_TEST_SUITE_P(
    Responses, SplitWords,
    testing::Values(
        SplitCase{"BetweenReads", {kOk + "\r\n" + kIntro + "<p>k", "ot</p>\n<p>end</p>\n"}, true},
        SplitCase{"BetweenChunks",
                  {ChunkedPage(kIntro + "<p>kot</p>\n<p>end</p>\n", kIntro.size() + 5)},
                  false},
        SplitCase{"LastLineWithoutEndOfALengthPage", {WithLength(kIntro + "<p>kot</p>")}, false},
        SplitCase{"LastLineWithoutEndAtTheNetworksEnd", {kOk + "\r\n" + kIntro + "a kot"}, true},
        SplitCase{"OneLinePageInOneRead", {WithLength("<html><p>to kot</p></html>")}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first read ends inside the word, which is also cut between two chunks.
// Wherever the server cuts the body, the carried line and the lines behind
// it give the program the same bytes: the clean lines whole, then the notice
// in place of the line with the word (or the whole page when it has none).
TEST_F(ResponseScanTest, EveryCutBetweenTwoReadsGivesTheSameBytes) {
    const std::string clean = "<p>jeden dwa</p>\r\n<p>trzy</p>\n\n<p>cztery</p>";
    const std::string hitLine = "\r\n<p>a kot tu</p>\n";
    const std::string after = "\r\n<p>po</p>\n";
    for (bool withHit : {true, false}) {
        std::string rest = clean + (withHit ? hitLine : std::string()) + after;
        // Up to the hit line's end: with all of it in the first read the hit
        // comes before anything went out, and the whole response is replaced.
        std::size_t lastCut = withHit ? clean.size() + hitLine.size() - 1 : rest.size();
        for (std::size_t cut = 0; cut < lastCut; ++cut) {
            SetFilterState(context, fsScanPage);
            context.FScanned = 0;
            std::string page = WithLength(kIntro + rest);
            std::size_t split = page.size() - rest.size() + cut;
            Outcome got = Run({page.substr(0, split), page.substr(split)}, false);
            EXPECT_TRUE(withHit ? got.ended : got.kept) << cut;
            std::string body = BodyOf(got.program);
            if (withHit)
                body = WithoutLineEndsBeforeNotice(body);
            EXPECT_EQ(body, kIntro + (withHit ? clean + "PAGE4" : rest))
                << "cut at " << cut << (withHit ? " with" : " without") << " the word";
        }
    }
}

// A long page read in pieces of many sizes, not held whole: after the head, each read goes
// behind a room for the line the read before left unfinished, and the lines
// are handed out where they lie. The program gets the same bytes as from
// one read, the notice in place of the line with the word.
TEST_F(ResponseScanTest, ReadsBehindTheUnfinishedLineGiveTheSameBytesAsOneRead) {
    std::string clean;
    for (int i = 0; i < 120; ++i)
        clean += "<p>wiersz " + std::string(static_cast<std::size_t>(i % 37), 'a') + "</p>" +
                 (i % 3 ? "\n" : "\r\n");
    const std::string hitLine = "<p>a kot tu</p>\n";
    for (bool withHit : {false, true}) {
        std::string body = clean + (withHit ? hitLine + clean : std::string());
        // Ends with the connection: not held whole.
        std::string page = kOk + "Content-Type: text/html\r\n\r\n" + body;
        for (std::size_t readSize :
             {std::size_t{61}, std::size_t{255}, std::size_t{700}, std::size_t{1024}}) {
            SetFilterState(context, fsScanPage);
            context.FScanned = 0;
            std::vector<std::string> reads;
            for (std::size_t at = 0; at < page.size(); at += readSize)
                reads.push_back(page.substr(at, readSize));
            Outcome got = Run(reads, true);
            EXPECT_TRUE(got.ended) << readSize;
            EXPECT_GT(got.rooms, 0) << readSize;
            EXPECT_EQ(WithoutLineEndsBeforeNotice(BodyOf(got.program)),
                      withHit ? WithoutLineEndsBeforeNotice(clean + "PAGE4") : body)
                << readSize << (withHit ? " with" : " without") << " the word";
        }
    }
}

TEST_F(ResponseScanTest, AWordSplitBetweenTwoChunksIsFound) {
    std::string body = kIntro + "<p>ala ma kota, a to kot.</p>\n";
    std::size_t cut = body.rfind("kot") + 1;
    std::string first = ChunkedPage(body.substr(0, cut), 64);
    first.resize(first.size() - 5); // not the last chunk yet
    Outcome got = Run({first, Chunked(body.substr(cut), 64)}, false);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(BodyOf(got.program), kIntro + "PAGE4");
}

// A chunked body may be a stream that never ends: it is not held back.
TEST_F(ResponseScanTest, AChunkedPageArrivesDechunkedAsItComesAndEndsWithItsLastChunk) {
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "<p>linia " + std::to_string(i) + "</p>\n";
    std::string page = ChunkedPage(body, 333);
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < page.size(); at += 700)
        reads.push_back(page.substr(at, 700));
    Outcome first = Run({reads.front()}, false);
    EXPECT_FALSE(first.Over());
    EXPECT_EQ(first.program.rfind(kOk + "Connection: close\r\n\r\n<p>linia 0</p>\n", 0), 0u);
    Outcome rest = Run({reads.begin() + 1, reads.end()}, false);
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(BodyOf(first.program + rest.program), body);
}

class CompressedPages : public ResponseScanTest, public testing::WithParamInterface<const char*> {};

TEST_P(CompressedPages, AreDecodedForTheProgramAndScanned) {
    std::string coding = GetParam();
    std::string wire = coding == "deflate-raw" ? "deflate" : coding;
    // Numbers that compress poorly: the word must not come in the first read.
    std::string body;
    for (std::uint32_t i = 0, n = 1; i < 3000; ++i, n = n * 1103515245u + 12345u)
        body += "<p>akapit " + std::to_string(n) + "</p>\n";
    Outcome clean =
        Run({WithLength(Encode(coding, body), "Content-Encoding: " + wire + "\r\n")}, false);
    EXPECT_TRUE(clean.kept);
    EXPECT_EQ(BodyOf(clean.program), body);
    EXPECT_EQ(HeadOf(clean.program).find("Content-Encoding"), std::string::npos);
    EXPECT_NE(HeadOf(clean.program).find("Content-Length: " + std::to_string(body.size())),
              std::string::npos);

    ReleaseResponse(context);
    SetFilterState(context, fsScanPage);
    context.FScanned = 0;
    std::string listed = body + "<p>a kot</p>\n" + body;
    Outcome cut = Run(
        {ChunkedPage(Encode(coding, listed), 4000, "Content-Encoding: " + wire + "\r\n")}, false);
    EXPECT_TRUE(cut.ended);
    std::string shown = BodyOf(cut.program);
    if (coding == "zstd") {
        // zstd gives out nothing of a block (up to 128 KiB) before all of it
        // came: the hit is found before anything went out.
        EXPECT_EQ(shown, "PAGE1");
        return;
    }
    ASSERT_GE(shown.size(), body.size() + 4);
    EXPECT_EQ(shown.substr(shown.size() - 5), "PAGE4");
    std::string kept = shown.substr(0, shown.size() - 5);
    EXPECT_EQ(body.substr(0, kept.size()), kept) << "the lines before the hit, whole";
}

INSTANTIATE_TEST_SUITE_P(Codings, CompressedPages,
                         testing::Values("gzip", "deflate", "deflate-raw", "br", "zstd"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name == "deflate-raw" ? std::string("deflateRaw") : name;
                         });

TEST_F(ResponseScanTest, ALineLongerThanTheCarryIsScannedInPiecesWithoutLosingAWord) {
    std::string words;
    while (words.size() < ResponseStream::kLongestCarriedLine + 10000)
        words += "slowo ";
    std::string page = kOk + "\r\n" + words + "i kot na koniec";
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < page.size(); at += 1000)
        reads.push_back(page.substr(at, 1000));
    Outcome got = Run(reads, true);
    EXPECT_TRUE(got.ended);
    std::string shown = BodyOf(got.program);
    EXPECT_EQ(shown.substr(shown.size() - 5), "PAGE4");
    EXPECT_GT(shown.size(), ResponseStream::kLongestCarriedLine / 2) << "the long line went on";
    EXPECT_EQ(shown.find("kot"), std::string::npos);
}

// A time page with its own head cannot go inside a body: a page under way
// ends; one held whole is replaced by the time page.
TEST_F(ResponseScanTest, TimeRunningOutInTheMiddleOfAPageEndsIt) {
    std::string first = "<p>one</p>\n";
    std::string page = kOk + "\r\n" + first + "<p>two</p>\n";
    Outcome started = Run({page.substr(0, page.size() - 5)}, false);
    ASSERT_EQ(started.program.size(), HeadOf(started.program).size() + first.size());
    ExceedTime();
    Outcome rest = Run({}, false);
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(rest.program, "");
    EXPECT_EQ(context.FState, fsDone);
}

TEST_F(ResponseScanTest, TimeRunningOutWhileAPageIsHeldWholeGivesTheTimePage) {
    Lib().BlockPageTemplates[bpTime] = "PAGE3";
    std::string page = WithLength("<p>one</p>\n<p>two</p>\n");
    Outcome started = Run({page.substr(0, page.size() - 5)}, false);
    ASSERT_EQ(started.program, "");
    ExceedTime();
    Outcome rest = Run({}, false);
    EXPECT_TRUE(rest.ended);
    EXPECT_EQ(BodyOf(rest.program), "PAGE3");
    EXPECT_EQ(context.FState, fsDone);
}

TEST_F(ResponseScanTest, AnAnswerWithoutBodyEndsWithItsHead) {
    Outcome got =
        Run({"HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\nContent-Length: 99\r\n\r\n"}, false);
    EXPECT_TRUE(got.kept);
    EXPECT_EQ(got.program, "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n");
}

TEST_F(ResponseScanTest, MetaKeywordsAreCheckedAgainstTheQueryWordsWithinTheirFirst1024Bytes) {
    std::string near = "<META name=\"Keywords\" content=\"pies, ryba\">\r\n";
    EXPECT_EQ(BodyOf(Run({kOk + "\r\n" + near}).program), "PAGE1");

    ReleaseResponse(context);
    SetFilterState(context, fsScanPage);
    context.FScanned = 0;
    std::string far = "<meta name=keywords content=\"" + std::string(1100, 'x') + " pies\">\r\n";
    EXPECT_EQ(BodyOf(Run({kOk + "\r\n" + far}).program), far);
}

// "meta" is looked for by its m's, 64 bytes at a time: found in any case
// across a block's end, behind many m's and as the line's last bytes.
TEST_F(ResponseScanTest, MetaIsSeenInAnyCaseWhereverItFallsInTheBlocks) {
    const std::shared_ptr<const FilterLists> lists = CurrentLists();
    std::string category;
    for (std::string meta : {"meta", "META", "mEtA", "mEt", "meda"}) {
        const bool whole = meta.size() == 4 && (meta[2] | 0x20) == 't';
        for (std::size_t at = 0; at < 140; ++at) {
            std::string first = std::string(at, 'm') + "<" + meta + " name=keywords content=pies>";
            EXPECT_EQ(FindBlockingWord(*lists, first, category), whole) << first;
            std::string last = "<p" + std::string(at, 'M') + " name=keywords content=pies>" + meta;
            EXPECT_EQ(FindBlockingWord(*lists, last, category), whole) << last;
        }
    }
}

// The same verdicts as line by line: the line a hit starts at and its
// category.
std::size_t FirstBlockingLineOneByOne(const FilterLists& lists, std::string_view text,
                                      std::string& category) {
    std::size_t pos = 0;
    std::size_t lineStart = 0;
    std::string_view line;
    for (;;) {
        bool complete = ReadResponseLine(text, line, pos);
        if (!line.empty() && FindBlockingWord(lists, line, category))
            return lineStart;
        if (!complete)
            return std::string_view::npos;
        lineStart = pos;
    }
}

// Spans of one line, a few and all of the text.
void ExpectLineByLineVerdict(const FilterLists& lists, std::string_view text,
                             const std::string& what) {
    std::string oneByOneCategory = "-";
    const std::size_t want = FirstBlockingLineOneByOne(lists, text, oneByOneCategory);
    for (std::size_t spanBytes : {std::size_t{1}, std::size_t{700}, kLineSpanBytes}) {
        std::string category = "-";
        std::size_t hit = FirstBlockingLine(lists, text, category, spanBytes);
        ASSERT_EQ(hit, want) << what << ", spans of " << spanBytes;
        if (hit != std::string_view::npos) {
            EXPECT_EQ(category, oneByOneCategory) << what << ", spans of " << spanBytes;
        }
    }
}

// Pages are searched many lines at a time: a hit (a word, a phrase in
// capitals, meta keywords) in any line, and every cut of a page, give the
// verdict of the lines searched one by one.
TEST_F(ResponseScanTest, LinesSearchedManyAtATimeGiveTheVerdictsOfOneByOne) {
    auto lists = std::make_shared<FilterLists>();
    lists->AddWordFileLines({EncodeWordRow("kot\tP\t"), EncodeWordRow("pies\tS\tM"),
                             EncodeWordRow("czerwony kapturek\tV\t")},
                            Lib().WordListKey, "PSVD");
    lists->Compile();
    std::mt19937 random(7);
    const std::vector<std::string> words = {"kotek", "kotq", "pieski", "czerwony", "kapturki",
                                            "ala",   "ma",   "pies",   "ze\xBF",   "\xC5\xBC"};
    const std::vector<std::string> ends = {"\n", "\r\n", "\r\n\r\n", "\r", "\n\n"};
    std::vector<std::string> lines;
    for (std::size_t size = 0; size < 4500;) {
        std::string line = "<p>";
        while (line.size() < 20 + random() % 180)
            line += words[random() % words.size()] + " ";
        line += "</p>" + ends[random() % ends.size()];
        size += line.size();
        lines.push_back(line);
    }
    // Lines with "meta" but no hit, which are searched by themselves.
    lines[3] = "<meta charset=\"utf-8\">\r\n";
    lines[lines.size() / 2] = "<p>ala ma</p><META NAME=opis CONTENT=\"ala ma\">\n";
    auto page = [&](std::size_t at, const std::string& hitLine) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += i == at ? hitLine : lines[i];
        return text;
    };
    const std::vector<std::string> hitLines = {"<p>a kot tu</p>\n", "<p>Czerwony KAPTUREK</p>\r\n",
                                               "<META name=\"keywords\" content=\"pies\">\n",
                                               "<meta name=opis> pies kot\n",
                                               "<p>pies, kotek</p>\n"};
    int found = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        for (const std::string& hitLine : hitLines) {
            std::string text = page(at, hitLine);
            ExpectLineByLineVerdict(*lists, text, "line " + std::to_string(at) + " " + hitLine);
            std::string category;
            found += FirstBlockingLine(*lists, text, category) != std::string_view::npos;
        }
    }
    EXPECT_GT(found, 3 * static_cast<int>(lines.size()));
    for (const std::string& text :
         {page(lines.size() * 3 / 4, hitLines[1]), page(lines.size() - 1, hitLines[2])}) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            ExpectLineByLineVerdict(*lists, std::string_view(text).substr(0, cut),
                                    "cut at " + std::to_string(cut));
    }
}

// A program that sent several requests at once gets the first answer under a
// closing head when the next one came in the same read: it asks again on a
// new connection, and nothing of the next answer goes out unscanned.
TEST_F(ResponseScanTest, AnAnswerFollowedInTheSameReadEndsItsConnection) {
    const std::string next = WithLength("<p>kot</p>\n");
    const std::string notModified = "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n";
    struct Case {
        std::string first;
        std::string program;
    };
    for (const Case& c :
         {Case{WithLength("<p>raz</p>\n"),
               kOk + "Content-Type: text/html\r\nConnection: close\r\n\r\n<p>raz</p>\n"},
          Case{notModified + "\r\n", notModified + "Connection: close\r\n\r\n"}}) {
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
        Outcome got = Run({c.first + next}, false);
        EXPECT_TRUE(got.ended) << c.first;
        EXPECT_EQ(got.program, c.program);
        EXPECT_EQ(context.FState, fsDone);
    }
}

TEST_F(ResponseScanTest, BinaryBodiesPassWhole) {
    std::string binary;
    for (int i = 0; i < 5000; ++i)
        binary += static_cast<char>((i * 37) & 0xFF);
    Outcome got = Run({WithLength(binary)}, false);
    EXPECT_TRUE(got.kept);
    EXPECT_EQ(BodyOf(got.program), binary);
}

TEST_F(ResponseScanTest, TheSocketsEndFreesItsResponseReader) {
    Run({kOk + "\r\n<p>niedokonczona"}, false);
    ASSERT_NE(context.FResponse, nullptr);
    WSPRecvCheck(&context, nullptr, 0, nullptr);
    EXPECT_EQ(context.FResponse, nullptr);
}

// Reads far larger than the longest carried line, as a program with big
// buffers gets them: a line too long to carry is scanned in pieces within
// the read, and a word anywhere in it is still seen whole.
class FindsKot final : public TextScanner {
public:
    std::size_t FirstHit(std::string_view text) override {
        std::size_t at = text.find("kot");
        if (at == std::string_view::npos)
            return at;
        std::size_t lineEnd = text.find_last_of("\r\n", at);
        return lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    }
};

TEST(ResponseStreamTest, ALongLineInOneBigReadIsScannedWithoutLosingAWord) {
    std::string words;
    while (words.size() < ResponseStream::kLongestCarriedLine + 20000)
        words += "slowo ";
    for (std::size_t wordAt :
         {std::size_t{0}, std::size_t{30000}, std::size_t{30001}, words.size() - 600,
          words.size() - 300, words.size() - 1, words.size()}) {
        for (bool present : {true, false}) {
            std::string line = words;
            line.insert(wordAt, present ? "kot " : "kos ");
            std::string body = "<p>start</p>\n" + line + "\n<p>koniec</p>";
            // The first read ends with the long line (cut within the read) or
            // in its middle (cut once carried).
            std::size_t split = wordAt % 2 == 0 ? body.find("\n<p>koniec") : body.size() / 2;
            ResponseStream stream;
            FindsKot scanner;
            stream.Feed("HTTP/1.1 200 OK\r\n\r\n" + body.substr(0, split), scanner);
            stream.Feed(body.substr(split), scanner);
            stream.FeedEnd(scanner);
            std::string program(2 * body.size(), '\0');
            program.resize(stream.Drain(program.data(), program.size(), scanner));
            EXPECT_EQ(stream.Cut() != TResponseCut::None, present) << wordAt;
            if (!present) {
                EXPECT_EQ(BodyOf(program), body) << wordAt;
            }
        }
    }
}

struct StreamOutcome {
    std::string program;
    bool cut = false;
};

// The reads fed to a response reader in turn, then the network's end; with
// `spare`, the first read is read in place in a buffer of that much more room.
StreamOutcome Feed(const std::vector<std::string>& reads,
                   std::optional<std::size_t> spare = std::nullopt) {
    ResponseStream stream;
    FindsKot scanner;
    StreamOutcome outcome;
    std::size_t total = 0;
    for (const std::string& read : reads) {
        if (spare && total == 0) {
            std::string buffer = read + std::string(*spare, '#');
            outcome.program = buffer.substr(
                0, stream.FeedHeadInPlace(buffer.data(), read.size(), buffer.size(), scanner));
        } else {
            stream.Feed(read, scanner);
        }
        total += read.size();
    }
    stream.FeedEnd(scanner);
    std::string rest(2 * total + 100, '\0');
    rest.resize(stream.Drain(rest.data(), rest.size(), scanner));
    outcome.program += rest;
    outcome.cut = stream.Cut() != TResponseCut::None;
    return outcome;
}

struct HeadCase {
    const char* name;
    std::string network;
    std::string program; // when not cut
    bool cut;
};

void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << c.name;
}

class HeadShapes : public ::testing::TestWithParam<HeadCase> {};

// The head is read where the first read put it, or joined from reads that cut
// it; the first read is read by copy or in place, with no room to spare or
// some: every way gives what one read by copy gives.
TEST_P(HeadShapes, GiveTheSameProgramBytesInOneReadAndCutAnywhere) {
    const HeadCase& c = GetParam();
    StreamOutcome whole = Feed({c.network});
    EXPECT_EQ(whole.cut, c.cut);
    if (!c.cut) {
        EXPECT_EQ(whole.program, c.program);
    }
    for (std::optional<std::size_t> spare :
         {std::optional<std::size_t>(), std::optional<std::size_t>(0),
          std::optional<std::size_t>(64)}) {
        SCOPED_TRACE(spare ? "in place, spare " + std::to_string(*spare) : "by copy");
        EXPECT_EQ(Feed({c.network}, spare).program, whole.program);
        for (std::size_t split = 1; split < c.network.size(); ++split) {
            StreamOutcome cutAt =
                Feed({c.network.substr(0, split), c.network.substr(split)}, spare);
            EXPECT_EQ(cutAt.cut, whole.cut) << split;
            if (!whole.cut) {
                EXPECT_EQ(cutAt.program, whole.program) << split;
            }
        }
    }
}

const std::string kClosingHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
const std::string kKeptHead = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Heads, HeadShapes,
    ::testing::Values(
        HeadCase{"LengthAndBody", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n<p>pies</p>\n",
                 kKeptHead + "<p>pies</p>\n", false},
        HeadCase{"InterimAnswerFirst",
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n"
                 "<p>pies</p>\n",
                 "HTTP/1.1 100 Continue\r\n\r\n" + kKeptHead + "<p>pies</p>\n", false},
        HeadCase{"HeadLongerAsTheProgramGetsIt", "HTTP/1.1 200 OK\r\n\r\n<p>pies</p>\n<p>mysz",
                 kClosingHead + "<p>pies</p>\n<p>mysz", false},
        HeadCase{"ChunkedBody",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n<p>pie\r\n"
                 "6\r\ns</p>\n\r\n0\r\n\r\n",
                 kClosingHead + "<p>pies</p>\n", false},
        HeadCase{"FoldedLinesGoWithTheirHeader",
                 "HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\nContent-Length: 12\r\n\tmore\r\n"
                 "Keep-Alive: timeout=5\r\n\r\n<p>pies</p>\n",
                 "HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\nKeep-Alive: timeout=5\r\n"
                 "Content-Length: 12\r\n\r\n<p>pies</p>\n",
                 false},
        HeadCase{"BareLineFeedsEndTheHeadBeforeABlankLineInTheBody",
                 "HTTP/1.1 200 OK\nContent-Length: 15\n\n<p>pies</p>\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n<p>pies</p>\r\n\r\n", false},
        HeadCase{"NoBodyAnswer", "HTTP/1.1 304 Not Modified\r\nETag: x\r\n\r\n",
                 "HTTP/1.1 304 Not Modified\r\nETag: x\r\n\r\n", false},
        HeadCase{"ListedWordInTheHead", "HTTP/1.1 200 OK\r\nX-Tag: kot\r\n\r\n<p>pies</p>\n", "",
                 true},
        HeadCase{"ListedWordInTheBody", "HTTP/1.1 200 OK\r\n\r\n<p>pies</p>\n<p>kot</p>\n", "",
                 true},
        HeadCase{"NoHttpAtAll", "<p>pies</p>\n<p>mysz</p>\n", "<p>pies</p>\n<p>mysz</p>\n", false}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

// The same pages, read in small pieces that cut words, scanned with the lists
// the filter builds from "words.tmp" and with the agent's compiled list of
// every row mapped from its file: the program gets the same bytes.
struct SplitPageCase {
    const char* name;
    std::string body;
    std::size_t pieceSize;
    bool cut; // the notice ends the page
};

void PrintTo(const SplitPageCase& c, std::ostream* os) {
    *os << c.name;
}

const SplitPageCase kSplitPages[] = {
    {"Utf8WordCutInsideALetter", "<p>wstęp</p>\r\n<p>stary żółw</p>\r\n<p>koniec</p>\r\n", 7, true},
    {"Windows1250LongerWordsPass", platform::ToCp1250("<p>żółwie i kotki</p>\r\n<p>dalej</p>\r\n"),
     5, false},
    {"Iso88592Capitals", platform::ToIso88592("<p>wstęp</p>\r\n<p>ŻÓŁW!</p>\r\n"), 3, true},
    {"PhraseCutAtItsBlank", "<p>wstęp</p>\r\n<p>był czerwony kapturek</p>\r\n", 26, true},
    {"WordOfACategoryNotBlocked", platform::ToCp1250("<p>a</p>\r\n<p>źdźbło i pół</p>\r\n"), 4,
     false},
    {"LaterRowOfABlockedCategory", platform::ToCp1250("<p>a</p>\r\n<p>mały bąk</p>\r\n"), 6, true},
};

class SplitPagesTest : public ResponseScanTest,
                       public ::testing::WithParamInterface<SplitPageCase> {
protected:
    static std::string WordFileRows() {
        std::string text;
        for (const char* row : {"kot\tP\t", "żółw\tS\t", "źdźbło\tV\t", "czerwony kapturek\tP\t",
                                "bąk\tD\t", "bąk\tS\t"})
            text += EncodeWordRow(platform::ToCp1250(row)) + "\r\n";
        return text;
    }

    std::shared_ptr<const FilterLists> FromWordFile() {
        auto lists = std::make_shared<FilterLists>();
        lists->AddWordFileText(WordFileRows(), Lib().WordListKey, "PS");
        lists->Compile();
        return lists;
    }

    std::shared_ptr<const FilterLists> FromCompiledFile() {
        FilterLists every;
        every.AddEveryWordFileText(WordFileRows(), Lib().WordListKey);
        std::shared_ptr<const ImageBytes> image = every.CompiledList();
        std::span<const std::byte> bytes = image->Bytes();
        std::string file = sandbox.Root() + "/words.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::string error;
        auto lists = std::make_shared<FilterLists>();
        EXPECT_TRUE(lists->UseCompiled(MapImageFile(file, 1u << 20, error), "PS")) << error;
        return lists;
    }

    std::string ScanWith(std::shared_ptr<const FilterLists> lists) {
        ReplaceLists(std::move(lists));
        ReleaseResponse(context);
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
        std::string response = WithLength(GetParam().body);
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < response.size(); at += GetParam().pieceSize)
            pieces.push_back(response.substr(at, GetParam().pieceSize));
        Outcome got = Run(pieces, false);
        EXPECT_TRUE(got.Over());
        return BodyOf(got.program);
    }
};

TEST_P(SplitPagesTest, TheCompiledListGivesTheVerdictsOfTheWordFile) {
    std::string fromWordFile = ScanWith(FromWordFile());
    std::string fromCompiled = ScanWith(FromCompiledFile());
    EXPECT_EQ(fromCompiled, fromWordFile);
    bool cut = fromCompiled.size() >= 5 && fromCompiled.substr(fromCompiled.size() - 5) == "PAGE4";
    EXPECT_EQ(cut, GetParam().cut) << fromCompiled;
    if (!GetParam().cut) {
        EXPECT_EQ(fromCompiled, GetParam().body);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SplitPagesTest, ::testing::ValuesIn(kSplitPages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace netfilter::testing_support

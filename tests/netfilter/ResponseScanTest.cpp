#include "netfilter/SocketStates.h"
#include "netfilter/VnetfCommon.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <gtest/gtest.h>

// The scan of response chunks in the scan state, on buffers and context records.
namespace netfilter::testing_support {
namespace {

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

    SocketFilterContext context{};
    ReceiveBuffer buffer{1024};
};

TEST_F(ResponseScanTest, APageWithoutListedWordsPassesUnchanged) {
    std::string chunk = "HTTP/1.1 200 OK\r\n\r\n<p>kotek i piesek</p>\r\n";
    EXPECT_EQ(Receive(context, buffer, chunk), chunk);
    EXPECT_EQ(Receive(context, buffer, "<p>pies</p>\r\n"), "<p>pies</p>\r\n")
        << "a word listed for queries and meta keywords only";
    EXPECT_EQ(context.FState, fsScanPage);
}

TEST_F(ResponseScanTest, AHitInTheFirstChunkReplacesTheWholeResponseWithPageOne) {
    std::string got = Receive(context, buffer, "HTTP/1.1 200 OK\r\nX-Tag: KOT\r\n\r\nbody\r\n");
    EXPECT_EQ(got.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(got.substr(got.size() - 5), "PAGE1");
    EXPECT_EQ(context.FState, fsDone);
    bool eof = false;
    Receive(context, buffer, "more\r\n", &eof);
    EXPECT_TRUE(eof);
}

TEST_F(ResponseScanTest, AHitInALaterChunkCutsInPageFourAtTheStartOfItsLine) {
    Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\n");
    std::string chunk = "<p>one</p>\r\n<p>two kot</p>\r\n<p>three</p>\r\n";
    std::string got = Receive(context, buffer, chunk);
    EXPECT_EQ(got, "<p>one</p>PAGE4");
    EXPECT_EQ(context.FState, fsDone);
}

TEST_F(ResponseScanTest, PageFourLongerThanTheRestOfTheBufferGoesOnOverTheNextChunks) {
    Lib().BlockPageTemplates[bpInPage] = std::string(1500, '4');
    Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\n");
    std::string head(900, 'a');
    std::string got = Receive(context, buffer, head + "\r\nkot\r\n");
    EXPECT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.substr(0, 900), head);
    EXPECT_EQ(got.substr(900), std::string(124, '4'));
    EXPECT_EQ(context.FState, fsBlockPageRest);
    std::string rest = Receive(context, buffer, "network bytes");
    EXPECT_EQ(rest, std::string(1024, '4'));
    rest = Receive(context, buffer, "network bytes");
    EXPECT_EQ(rest, std::string(352, '4'));
    EXPECT_EQ(context.FState, fsDone);
}

TEST_F(ResponseScanTest, MetaKeywordsAreCheckedAgainstTheQueryWordsWithinTheirFirst1024Bytes) {
    std::string near = "<META name=\"Keywords\" content=\"pies, ryba\">\r\n";
    EXPECT_EQ(Receive(context, buffer, near).substr(0, 8), "HTTP/1.0");

    SetFilterState(context, fsScanPage);
    context.FScanned = 0;
    ReceiveBuffer large(4096);
    std::string far = "<meta name=keywords content=\"" + std::string(1100, 'x') + " pies\">\r\n";
    EXPECT_EQ(Receive(context, large, far), far);
}

TEST_F(ResponseScanTest, ALastLineWithoutItsEndIsNotScannedAndAWordSplitOverChunksIsNotFound) {
    Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(Receive(context, buffer, "<p>k"), "<p>k");
    EXPECT_EQ(Receive(context, buffer, "ot</p>\r\n"), "ot</p>\r\n");
    EXPECT_EQ(Receive(context, buffer, "no end kot"), "no end kot");
    EXPECT_EQ(context.FState, fsScanPage);
}

TEST_F(ResponseScanTest, BinaryBodiesAreScannedWithoutHarm) {
    std::string binary;
    for (int i = 0; i < 1024; ++i) {
        binary += static_cast<char>((i * 37) & 0xFF);
    }
    Receive(context, buffer, "HTTP/1.1 200 OK\r\n\r\n");
    std::string got = Receive(context, buffer, binary);
    EXPECT_EQ(got.size(), 1024u);
}

} // namespace
} // namespace netfilter::testing_support

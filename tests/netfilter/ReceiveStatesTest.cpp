/*
 * Checks what a receive hands the program for each socket filter state, using the fixture's
 * Receive helper over a ReceiveBuffer and a SocketFilterContext whose state is set first. SetUp
 * logs a child in and gives each block page a short marked template, so a page's body shows which
 * page was chosen. Each test first sets shared library or block values: time exceeded, user id,
 * parent flag or error flag. It then receives fixed network bytes and compares the body after the
 * header, the end-of-data flag and the state left in the context. Long templates with small
 * buffers show a page delivered over several receives.
 */
#include "netfilter/entry/ResponseInspection.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

// The receive side of the socket states, on buffers and context records.
namespace netfilter::testing_support {
namespace {

constexpr const char* kNetwork = "HTTP/1.1 200 OK\r\n\r\n<html>net</html>\r\n";

class ReceiveStatesTest : public FilterFixture {
protected:
    // The templates are set after the base SetUp and the login, so they replace whatever those
    // installed. Pages three and five carry placeholders for the user name and the error text,
    // which the rows expect filled in: the time page arrives as "page3 " followed by the logged-in
    // child's name.
    void SetUp() override {
        FilterFixture::SetUp();
        LogInChild();
        Lib().BlockPageTemplates[bpBlocked] = "page1";
        Lib().BlockPageTemplates[bpNoUser] = "page2";
        Lib().BlockPageTemplates[bpTime] = "page3 %VIGILOR_USER%";
        Lib().BlockPageTemplates[bpInPage] = "page4";
        Lib().BlockPageTemplates[bpError] = "page5 %VNETF_ERROR%";
    }

    // A zeroed context moved into the given state. Tests that need a page in fsBlockPageRest set
    // FPage after this.
    SocketFilterContext ContextIn(TFilterState state) {
        SocketFilterContext context{};
        SetFilterState(context, state);
        return context;
    }

    // The page body a whole receive delivered (behind its header).
    static std::string Body(const std::string& received) {
        // Takes everything after the first blank line. With no blank line the whole text is
        // returned, so a page sent without a header, or an empty receive, still compares. For
        // kNetwork this gives "<html>net</html>" and its line end.
        std::size_t end = received.find("\r\n\r\n");
        return end == std::string::npos ? received : received.substr(end + 4);
    }

    // 4096 bytes is more than kNetwork and every short template, so each table row finishes in one
    // receive.
    ReceiveBuffer buffer{4096};
};

// What the program gets on the first receive in each state.
struct StateCase {
    // The state the context is put in before the only receive.
    TFilterState state;
    bool timeExceeded;
    const char* expected; // "net", "eof" or the page body
    // The state expected in the context afterwards; a page sent whole leaves fsDone.
    TFilterState after;
};

// Lets gtest name a failing row by its state and time flag.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << "state " << c.state << (c.timeExceeded ? " time over" : "");
}

class ReceiveStateTable : public ReceiveStatesTest,
                          public testing::WithParamInterface<StateCase> {};

TEST_P(ReceiveStateTable, DeliversWhatTheStateAsksFor) {
    const StateCase& c = GetParam();
    if (c.timeExceeded) {
        ExceedTime();
    }
    SocketFilterContext context = ContextIn(c.state);
    // fsBlockPageRest goes on with a page already chosen, so the row needs FPage; bpInPage's
    // template is "page4".
    if (c.state == fsBlockPageRest) {
        context.FPage = bpInPage;
    }
    bool eof = false;
    std::string got = Receive(context, buffer, kNetwork, &eof);
    std::string expected = c.expected;
    // "eof" and "net" are markers, not bodies: end of data is checked through the flag, and the
    // network case by comparing bodies with kNetwork's.
    if (expected == "eof") {
        EXPECT_TRUE(eof);
    } else if (expected == "net") {
        EXPECT_EQ(Body(got), Body(kNetwork));
    } else {
        EXPECT_EQ(Body(got), expected);
    }
    EXPECT_EQ(context.FState, c.after);
}

// Time over turns fsPass into end of data, and turns fsScanPage and fsAllowed into the time page
// with fsDone. fsBlock gives page1 whether or not the time is over, and fsDone gives end of data
// either way.
INSTANTIATE_TEST_SUITE_P(States, ReceiveStateTable,
                         testing::Values(StateCase{fsPass, false, "net", fsPass},
                                         StateCase{fsPass, true, "eof", fsPass},
                                         StateCase{fsScanPage, false, "net", fsScanPage},
                                         StateCase{fsScanPage, true, "page3 Ala", fsDone},
                                         StateCase{fsBlock, false, "page1", fsDone},
                                         StateCase{fsBlock, true, "page1", fsDone},
                                         StateCase{fsBlockPageRest, false, "page4", fsDone},
                                         StateCase{fsAllowed, false, "net", fsAllowed},
                                         StateCase{fsAllowed, true, "page3 Ala", fsDone},
                                         StateCase{fsDone, false, "eof", fsDone},
                                         StateCase{fsDone, true, "eof", fsDone}));

// A zero state is no filter state: even with the time exceeded the network bytes come through
// unchanged, header included, and the state stays 0.
TEST_F(ReceiveStatesTest, AContextNeverSetPassesEverything) {
    SocketFilterContext context{};
    ExceedTime();
    EXPECT_EQ(Receive(context, buffer, kNetwork), kNetwork);
    EXPECT_EQ(context.FState, 0);
}

TEST_F(ReceiveStatesTest, APageLongerThanTheBufferComesPieceByPieceThenEndOfData) {
    Lib().BlockPageTemplates[bpBlocked] = std::string(3000, 'x');
    ReceiveBuffer small(1024);
    SocketFilterContext context = ContextIn(fsBlock);
    std::string page;
    bool eof = false;
    // A 3000-byte body in 1024-byte pieces needs several receives. The cap of ten is room enough
    // and stops a page that never ends from looping forever.
    for (int receive = 0; receive < 10 && !eof; ++receive) {
        std::string piece = Receive(context, small, kNetwork, &eof);
        // Every piece but the last fills the buffer; only the piece that ends the page or reports
        // end of data may be shorter.
        EXPECT_TRUE(eof || piece.size() == 1024 || context.FState == fsDone) << receive;
        page += piece;
    }
    EXPECT_TRUE(eof);
    EXPECT_EQ(Body(page), std::string(3000, 'x'));
    // The header gives the body's length, 3000, not the buffer's size.
    EXPECT_NE(page.find("Content-Length: 3000\r\n"), std::string::npos);
}

TEST_F(ReceiveStatesTest, TheTimePageGoesOnOverSeveralReceivesInTheBlockState) {
    Lib().BlockPageTemplates[bpTime] = std::string(2000, 't');
    ReceiveBuffer small(1024);
    ExceedTime();
    SocketFilterContext context = ContextIn(fsAllowed);
    // With the time over, the first receive turns fsAllowed into fsBlock with FPage set to the
    // time page, which then goes on like any block page.
    std::string page = Receive(context, small, kNetwork);
    EXPECT_EQ(context.FState, fsBlock);
    EXPECT_EQ(context.FPage, bpTime);
    page += Receive(context, small, kNetwork);
    page += Receive(context, small, kNetwork);
    // The 2000-byte body and its header are done after three 1024-byte receives, which leaves
    // fsDone.
    EXPECT_EQ(context.FState, fsDone);
    EXPECT_EQ(Body(page), std::string(2000, 't'));
}

TEST_F(ReceiveStatesTest, NobodyLoggedInGetsPageTwoAndALibraryErrorPageFive) {
    // A user id of -1 means nobody is logged in; fsBlock then gives page2 instead of page1.
    Block().FUserId = -1;
    SocketFilterContext context = ContextIn(fsBlock);
    EXPECT_EQ(Body(Receive(context, buffer, kNetwork)), "page2");

    // Logging in again rules out page2, so the error flag alone picks page5, with the last error
    // text put into its placeholder.
    LogInChild();
    Lib().FilterErrorFlag = true;
    SetLastErrorText("broken");
    SocketFilterContext failed = ContextIn(fsBlock);
    EXPECT_EQ(Body(Receive(failed, buffer, kNetwork)), "page5 broken");
}

TEST_F(ReceiveStatesTest, AUserChangeReopensABlockedOrFinishedSocketForScanning) {
    // The fixture's child is user 7. Setting 8 before the receive is a user change, after which
    // these states deliver the network page and go back to fsScanPage. The id is set back to 7 for
    // the next state.
    for (TFilterState state : {fsBlock, fsAllowed, fsDone}) {
        SocketFilterContext context = ContextIn(state);
        Block().FUserId = 8;
        EXPECT_EQ(Body(Receive(context, buffer, kNetwork)), Body(kNetwork)) << state;
        EXPECT_EQ(context.FState, fsScanPage) << state;
        // Releases the response taken on for scanning before the next state's context is built.
        ReleaseResponse(context);
        Block().FUserId = 7;
    }
}

TEST_F(ReceiveStatesTest, AUserChangeWithoutAWordListBlocksWhatWasNotScanned) {
    ++Lib().FailedRequests; // a request failed: the list at hand may not fit
    struct {
        TFilterState state;
        const char* expected;
    } cases[] = {{fsBlock, "page1"}, {fsAllowed, "page1"}, {fsDone, ""}};
    for (const auto& c : cases) {
        SocketFilterContext context = ContextIn(c.state);
        Block().FUserId = 8;
        EXPECT_EQ(Body(Receive(context, buffer, kNetwork)), c.expected) << c.state;
        EXPECT_NE(context.FState, fsScanPage) << c.state;
        Block().FUserId = 7;
    }
}

TEST_F(ReceiveStatesTest, AParentGetsEverythingWhateverTheState) {
    // A parent bypasses every state, even with the time over: the raw bytes come through and the
    // state is left as it was.
    Block().FIsParent = true;
    ExceedTime();
    for (TFilterState state : {fsPass, fsScanPage, fsBlock, fsBlockPageRest, fsAllowed, fsDone}) {
        SocketFilterContext context = ContextIn(state);
        EXPECT_EQ(Receive(context, buffer, kNetwork), kNetwork) << state;
        EXPECT_EQ(context.FState, state);
    }
}

TEST_F(ReceiveStatesTest, TheUserNameOfTheMomentGoesIntoEachPiece) {
    // With the placeholder at both ends and 1500 dots between, the two names fall into different
    // 1024-byte pieces. A name changed between receives therefore shows only in the second piece.
    Lib().BlockPageTemplates[bpBlocked] =
        "%VIGILOR_USER%" + std::string(1500, '.') + "%VIGILOR_USER%";
    ReceiveBuffer small(1024);
    SocketFilterContext context = ContextIn(fsBlock);
    std::string first = Receive(context, small, kNetwork);
    EXPECT_NE(first.find("Ala..."), std::string::npos);
    Block().FUserName.Set("Ola");
    std::string rest = Receive(context, small, kNetwork);
    EXPECT_EQ(rest.substr(rest.size() - 6), "...Ola");
}

TEST_F(ReceiveStatesTest, AMissingTemplateBecomesTheErrorPageWithItsOwnHeaderRule) {
    // Removing the template file makes LoadPageFile return an error page naming that file. Since
    // fsBlockPageRest continues a page already under way, what arrives starts with that page's own
    // markup and carries no HTTP header.
    std::filesystem::remove(install + "Data/blockhtm.html");
    Lib().BlockPageTemplates[bpInPage] = LoadPageFile(Lib().DataFolder + "blockhtm.html");
    SocketFilterContext context = ContextIn(fsBlockPageRest);
    context.FPage = bpInPage;
    std::string got = Receive(context, buffer, kNetwork);
    EXPECT_EQ(got.rfind("<HTML>", 0), 0u) << "no HTTP header in the middle of a page";
    EXPECT_NE(got.find("blockhtm.html"), std::string::npos);
}

} // namespace
} // namespace netfilter::testing_support

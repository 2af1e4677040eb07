// The agent's address dialog: its slider and categories, the rows it writes
// as the running agent's lookup answers them, and its showing for command 15.
#include "agent/TfrmBlockURLIE.h"
#include "foundation/core/AgentChannel.h"
#include "platform/db/Table.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/agent/AgentInstallation.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

using enum foundation::TAgentCommand;
using agent::TfrmBlockURLIE;
using agent_testing::AgentInstallation;
using agent_testing::WaitForWindow;
using foundation::AgentReplyHandled;
using platform::ipc::HWND;
using platform::ipc::WM_CLOSE;

// Builds dialogs directly on the userurl table in the test process; the agent is started only by
// tests that ask it what the written rows mean.
class BlockURLIETest : public testing::Test {
protected:
    void SetUp() override {
        database_ = install_.OpenDatabase();
        // The dialogs write their rows through this table.
        table_ = std::make_unique<platform::db::Table>(*database_, "userurl");
        table_->Open();
    }

    // An empty address puts the dialog in typed mode, where the address is entered in a box
    // instead of given.
    std::unique_ptr<TfrmBlockURLIE> Open(const QString& address, bool unblock) {
        auto dialog = std::make_unique<TfrmBlockURLIE>();
        dialog->Init(*table_, address, unblock, address.isEmpty());
        return dialog;
    }
    static QSlider& Slider(TfrmBlockURLIE& dialog) {
        return *dialog.findChild<QSlider*>("ctlURLSlider");
    }
    // The answer of the running agent to an address check.
    std::pair<int, std::string> Lookup(const std::string& address) {
        // Clears FParam2 so a category left by an earlier call cannot show up in this answer.
        install_.Block().FParam1.Set(address);
        install_.Block().FParam2.Set("");
        EXPECT_EQ(install_.Send(acCanOpenURL), AgentReplyHandled);
        // As the expectations below show, FResult is 0 when no row matches, 1 for a block and 2
        // for an allowed entry; FParam2 carries the category.
        return {install_.Block().FResult, install_.Block().FParam2.Get()};
    }

    AgentInstallation install_;
    std::unique_ptr<platform::db::Database> database_;
    std::unique_ptr<platform::db::Table> table_;
};

TEST_F(BlockURLIETest, SliderPicksTheLevelAndRecoloursTheDescription) {
    // This address offers five forms, at slider positions 0 to 4.
    auto dialog = Open("http://www.gry.przyklad.pl/sklep/koszyk.html", false);
    QSlider& slider = Slider(*dialog);
    EXPECT_TRUE(slider.isEnabled());
    EXPECT_EQ(slider.maximum(), 4);
    EXPECT_EQ(slider.value(), 4) << "the narrowest form first";
    // Position 1 is the domain with its subdomains, and the description text follows the slider.
    slider.setValue(1);
    EXPECT_EQ(dialog->GetLevel(), 1);
    EXPECT_EQ(dialog->findChild<QTextEdit*>("edtBlockInfo")->toPlainText(),
              "Blokada obejmuje wszystkie strony znajdujące się w domenie przyklad.pl, a także jej "
              "poddomenach (np. blondynki.przyklad.pl)");
}

TEST_F(BlockURLIETest, AddressWithOneFormLeavesTheSliderDisabled) {
    // A name without dots has only one form, so there is nothing to slide.
    auto dialog = Open("intranet", false);
    EXPECT_EQ(Slider(*dialog).maximum(), 0);
    EXPECT_FALSE(Slider(*dialog).isEnabled());
}

TEST_F(BlockURLIETest, TypedModeShowsTheTypedBoxInPlaceOfTheSliderAndTheAddress) {
    // An empty address selects typed mode.
    auto dialog = Open({}, false);
    EXPECT_TRUE(dialog->findChild<QLineEdit*>("edtTypedURLBlock")->isVisibleTo(dialog.get()));
    EXPECT_FALSE(Slider(*dialog).isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->findChild<QTextEdit*>("edtURL")->isVisibleTo(dialog.get()));

    auto given = Open("http://a.pl/", false);
    EXPECT_FALSE(given->findChild<QLineEdit*>("edtTypedURLBlock")->isVisibleTo(given.get()));
    EXPECT_TRUE(Slider(*given).isVisibleTo(given.get()));
}

// One radio button and the category letter it stores.
struct CategoryCase {
    const char* button;
    const char* letter;
};

// Lets gtest name each parameter by its button in test output.
void PrintTo(const CategoryCase& c, std::ostream* os) {
    *os << c.button;
}

class CategoryTest : public BlockURLIETest, public testing::WithParamInterface<CategoryCase> {};

TEST_P(CategoryTest, CheckedCategoryGoesIntoTheBlock) {
    // At the default, narrowest level, this address is stored as its host alone, with empty path
    // and document; that is the key looked up below.
    auto dialog = Open("http://zla.strona.pl/", false);
    dialog->findChild<QRadioButton*>(GetParam().button)->setChecked(true);
    QTest::mouseClick(dialog->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(table_->FindKey({"zla.strona.pl", "", ""}));
    EXPECT_EQ(table_->FieldByName("category").AsString(), GetParam().letter);
    // A block stores allow as false.
    EXPECT_FALSE(table_->FieldByName("allow").AsBoolean());
}

INSTANTIATE_TEST_SUITE_P(Categories, CategoryTest,
                         testing::Values(CategoryCase{"rbPornography", "P"},
                                         CategoryCase{"rbSects", "S"}, CategoryCase{"rbDrugs", "D"},
                                         CategoryCase{"rbViolence", "V"}));

TEST_F(BlockURLIETest, NoCategoryCheckedRefusesTheBlockWithoutTouchingTheTable) {
    auto dialog = Open("http://zla.strona.pl/", false);
    // Auto-exclusive radio buttons in a group cannot all be unchecked by setChecked(false), so
    // exclusivity is turned off first.
    for (auto* button : dialog->findChildren<QRadioButton*>()) {
        button->setAutoExclusive(false);
        button->setChecked(false);
    }
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the
                // exception.
                dialog->Apply();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unknow url category !");
                throw;
            }
        },
        std::runtime_error);
    // The refusal happens before any row is written.
    EXPECT_EQ(table_->RecordCount(), 0);
}

// The parent's list as text, one row a line.
std::string Rows(platform::db::Table& table) {
    std::string rows;
    for (table.First(); !table.Eof(); table.Next()) {
        // Each field ends with '|', so an empty path or document still keeps the columns apart.
        for (const char* field : {"host", "path", "document", "category", "allow"})
            rows += table.FieldByName(field).AsString() + "|";
        rows += "\n";
    }
    return rows;
}

TEST_F(BlockURLIETest, RefusedOrCancelledDialogLeavesTheParentsListUnchanged) {
    auto block = Open("http://www.gry.pl/", false);
    block->findChild<QRadioButton*>("rbViolence")->setChecked(true);
    // A first block gives the comparison something to preserve.
    ASSERT_TRUE(block->Apply());
    const std::string before = Rows(*table_);
    ASSERT_FALSE(before.empty());

    auto refused = Open("http://gry/", false); // no dot: not a web address
    refused->findChild<QRadioButton*>("rbPornography")->setChecked(true);
    // Apply returns false without writing.
    EXPECT_FALSE(refused->Apply());
    EXPECT_EQ(Rows(*table_), before);

    // The last lambda stands in for running the dialog: it clicks Cancel and hands back the
    // dialog's result.
    bool confirmed = foundation::ui::ShowBlockURLDialog(
        [] { return std::make_unique<TfrmBlockURLIE>(); }, "http://www.gry.pl/", true, *table_, 0,
        [](QDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
            return dialog.result();
        });
    // A cancelled dialog reports false and writes nothing.
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(Rows(*table_), before);
}

TEST_F(BlockURLIETest, HelpTopicFollowsThePage) {
    // The help topic depends only on whether the dialog blocks or unblocks.
    EXPECT_EQ(Open("http://a.pl/", false)->HelpTopic(), "idh_tbBlock");
    EXPECT_EQ(Open("http://a.pl/", true)->HelpTopic(), "idh_tbUnBlock");
}

TEST_F(BlockURLIETest, RowsWrittenByTheDialogAreWhatTheRunningAgentAnswers) {
    install_.StartAgent();
    // Nothing is listed yet, so the answer is 0 with no category.
    ASSERT_EQ(Lookup("http://sklep.gry.pl/koszyk.html"), std::make_pair(0, std::string()));

    // Mixed case and a www prefix; the lower- and upper-case lookups below still match.
    auto block = Open("http://WWW.Gry.pl/sklep/koszyk.html", false);
    block->findChild<QRadioButton*>("rbViolence")->setChecked(true);
    Slider(*block).setValue(1); // gry.pl with its subdomains
    ASSERT_TRUE(block->Apply());
    EXPECT_EQ(Lookup("http://sklep.gry.pl/inna.html"), std::make_pair(1, std::string("V")));
    // The bare domain matches a level 1 block too.
    EXPECT_EQ(Lookup("GRY.PL"), std::make_pair(1, std::string("V")));

    auto page = Open("http://www.gry.pl/sklep/koszyk.html", true);
    ASSERT_TRUE(page->Apply()); // the page itself is always unblocked
    EXPECT_EQ(Lookup("http://gry.pl/sklep/koszyk.html"), std::make_pair(2, std::string()));
    // A sibling page keeps the domain block.
    EXPECT_EQ(Lookup("http://gry.pl/sklep/inna.html"), std::make_pair(1, std::string("V")));

    auto domain = Open("gry.pl", true);
    // Unblocking the whole domain turns its pages to allowed.
    ASSERT_TRUE(domain->Apply());
    EXPECT_EQ(Lookup("http://gry.pl/sklep/inna.html"), std::make_pair(2, std::string("V")))
        << "the allowed domain keeps the category of its block";
}

TEST_F(BlockURLIETest, CommandFromAParentOpensTheDialogAsTheAgentsModalWindow) {
    // The parent is made current right after the agent starts.
    int parent = install_.AddUser({.name = "Mama", .password = "sekret", .parent = true});
    install_.StartAgent();
    install_.Send(acSetUser, parent);
    // Both commands open the same dialog class and behave alike.
    for (int command : {acBlockURL, acUnblockURL}) {
        // The address travels in FParam3.
        install_.Block().FParam3.Set("http://www.gry.pl/");
        // Send blocks until the agent answers, so it runs on another thread while the test
        // inspects the dialog.
        auto request = std::async(std::launch::async, [&] { return install_.Send(command); });
        HWND dialog = WaitForWindow("TfrmBlockURLIE");
        ASSERT_NE(dialog, 0u);
        EXPECT_EQ(platform::ipc::GetWindowText(dialog), "Vigilor - Ograniczenia dostępu");
        EXPECT_EQ(request.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
            << "the sender waits while the dialog is open";

        // A second request while the dialog is open is answered at once, without opening another
        // dialog.
        EXPECT_EQ(install_.Send(acBlockURL), AgentReplyHandled) << "refused: a dialog is open";
        // Preset to a value neither answer uses, so the check sees that the agent wrote its
        // answer.
        install_.Block().FResult = 42;
        // This command's answer in FResult depends on whether a modal window is open: 0 now, 1
        // once the dialog has gone.
        EXPECT_EQ(install_.Send(acReleaseDatabase, 12345), AgentReplyHandled);
        EXPECT_EQ(install_.Block().FResult, 0) << "the dialog is the modal window";

        // Closing the window cancels the dialog and lets the blocked Send return.
        ASSERT_TRUE(platform::ipc::PostMessage(dialog, WM_CLOSE, 0, 0));
        EXPECT_EQ(request.get(), AgentReplyHandled);
        EXPECT_EQ(platform::ipc::FindWindow("TfrmBlockURLIE", std::nullopt), 0u);
    }
    EXPECT_EQ(install_.OpenDatabase()->TableRecordCount("userurl"), 0) << "cancelled";
    EXPECT_EQ(install_.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    EXPECT_EQ(install_.Block().FResult, 1) << "no modal window after the dialog closed";
    // Follows the release command that answered 1, asking the agent to reopen its database.
    install_.Send(acReopenDatabase);
}

} // namespace

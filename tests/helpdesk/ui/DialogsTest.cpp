// The help program's small dialogs on its base forms: the one-line input,
// the options of a real help database, the file versions and the about box.
#include "foundation/ui/T_fraStdFrame.h"
#include "foundation/ui/ThemeEngine.h"
#include "helpdesk/core/RoutineTrace.h"
#include "helpdesk/ui/THelpFormsVariant.h"
#include "helpdesk/ui/TfraFindKeywords.h"
#include "helpdesk/ui/TfrmAboutProgram.h"
#include "helpdesk/ui/TfrmFileVersions.h"
#include "helpdesk/ui/TfrmGetString.h"
#include "helpdesk/ui/TfrmKeywords.h"
#include "helpdesk/ui/TfrmOptions.h"
#include "helpdesk/ui/TreeWalk.h"
#include "platform/db/Table.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/helpdesk/HelpFixture.h"
#include "ui_TfraFindKeywords.h"
#include "ui_TfrmAboutProgram.h"
#include "ui_TfrmFileVersions.h"
#include "ui_TfrmGetString.h"
#include "ui_TfrmKeywords.h"
#include "ui_TfrmOptions.h"

#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using foundation::ui::daEdit;
using platform::db::Access;
using platform::db::Table;
using ui_test::AnswerNextModal;

// Before each test the forms variant is set and a new help file is opened in the fixture's module.
// TearDown unsets the variant again.
class HelpDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::ui::SetStdFormsVariant(&variant_);
        file_ = fx_.MakeFile("vigilor.sbd");
        fx_.Module().OpenDatabase(file_);
    }
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }

    helpdesk_test::HelpFixture fx_;
    helpdesk::THelpFormsVariant variant_{fx_.AppInfo()};
    std::string file_;
};

// Three cases: no limit keeps the default plus the typed text. A limit of 5 cuts that to its first
// five characters, "Domyś", counting ś as one. Cancel returns an empty string.
TEST(GetString, LengthLimitDefaultAndCancel) {
    struct Case {
        int maxLength;
        bool ok;
        std::string result;
    } cases[] = {{0, true, "Domyślny dopisany tekst"}, {5, true, "Domyś"}, {0, false, ""}};
    for (const auto& c : cases) {
        // The zero-delay timer fires only once GetString runs the dialog's event loop, so the
        // lambda finds the dialog shown. c is captured by reference and stays valid for the whole
        // loop iteration.
        QTimer::singleShot(0, [&] {
            auto* dialog = helpdesk::ShownGetString();
            ASSERT_NE(dialog, nullptr);
            auto& form = dialog->Form();
            EXPECT_EQ(form.labObjasnienie->text(), "Add keyword");
            EXPECT_EQ(dialog->windowTitle(), "Wprowadź tekst");
            // End moves the caret past the default text, so the typed text is appended to it.
            QTest::keyClick(form.tbOdpowiedz, Qt::Key_End);
            QTest::keyClicks(form.tbOdpowiedz, " dopisany tekst");
            (c.ok ? form.cmdOk : form.cmdAnuluj)->click();
        });
        std::string text = helpdesk::GetString("Add keyword", "Domyślny", c.maxLength);
        EXPECT_EQ(text, c.result) << c.maxLength;
    }
    // The trace lists the newest routine first (FramesAreTracedUnderTheirUnit sees the destructor
    // before the constructor), so front() is the last routine entered, the dialog's FormShow.
    EXPECT_EQ(helpdesk::RoutineTrace().front(),
              "Unit: \"Getstrin\" Routine: \"TfrmGetString.FormShow\"");
}

// OK posts the edit, so the option reads "False" afterwards. Cancel returns false, drops the edit
// and leaves the stored "False" in place.
TEST_F(HelpDialogs, OptionsAreEditedAndPostedByOk) {
    Table& options = fx_.Module().OpenOptions();
    ASSERT_TRUE(options.FieldByName("usekeywords").AsBoolean());
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmOptions&>(window);
        EXPECT_EQ(dialog.windowTitle(), "Options (Editing)");
        EXPECT_EQ(dialog.Form().pgcOptions->currentWidget(), dialog.Form().tsMain);
        EXPECT_EQ(dialog.Form().edtDbVer->text(), "1.1");
        EXPECT_TRUE(dialog.Form().edtDbVer->isReadOnly());
        dialog.Form().chkUseKeywords->setChecked(false);
        dialog.btnOk->click();
    });
    EXPECT_TRUE(foundation::ui::ShowDBDialog<helpdesk::TfrmOptions>(daEdit, options));
    EXPECT_EQ(fx_.Module().GetOption("usekeywords"), "False");

    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmOptions&>(window);
        dialog.Form().chkUseKeywords->setChecked(true);
        dialog.btnCancel->click();
    });
    EXPECT_FALSE(foundation::ui::ShowDBDialog<helpdesk::TfrmOptions>(daEdit, options));
    EXPECT_EQ(options.State(), platform::db::EditState::Browse) << "Cancel cancels the edit";
    EXPECT_EQ(fx_.Module().GetOption("usekeywords"), "False");
}

TEST_F(HelpDialogs, DataDialogOnAnInsertingRecordKeepsInsertingAndSaysEditing) {
    Table& options = fx_.Module().OpenOptions();
    // Append puts the table into insert state before the dialog sees it.
    options.Append();
    AnswerNextModal([](QWidget& window) {
        EXPECT_EQ(window.windowTitle(), "Options (Editing)");
        dynamic_cast<helpdesk::TfrmOptions&>(window).btnCancel->click();
    });
    foundation::ui::ShowDBDialog<helpdesk::TfrmOptions>(daEdit, options);
    EXPECT_EQ(options.State(), platform::db::EditState::Browse);
    // Cancel drops the appended record, leaving the single options record.
    EXPECT_EQ(options.RecordCount(), 1);
}

// The frame lives only inside the braces, so both its constructor and destructor are traced before
// the trace is read.
TEST_F(HelpDialogs, FramesAreTracedUnderTheirUnit) {
    { foundation::ui::T_fraStdFrame frame; }
    const auto& trace = helpdesk::RoutineTrace();
    EXPECT_EQ(trace[0], "Unit: \"_umStdFrame\" Routine: \"Destructor\"");
    EXPECT_EQ(trace[1], "Unit: \"_umStdFrame\" Routine: \"Constructor\"");
}

// The first window is scoped so that it is destroyed before the stored rows are counted.
TEST_F(HelpDialogs, VersionsTypedBeforeClosingAreStoredAndDuplicatesRefused) {
    {
        helpdesk::TfrmFileVersions window(fx_.Module().dbMain());
        auto& grid = *window.Form().grdVersions;
        // With no stored versions the grid holds only the blank row for a new one.
        EXPECT_EQ(grid.rowCount(), 1) << "an empty table shows only the row for a new version";
        EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), "Version");
        grid.item(0, 0)->setText("1.0");
        grid.item(0, 1)->setText("Pierwsza wersja");
        // Closing stores the typed row and accepts the window.
        window.btnCloseClick();
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    EXPECT_EQ(fx_.Module().dbMain().TableRecordCount("version"), 1);
    helpdesk::TfrmFileVersions window(fx_.Module().dbMain());
    auto& grid = *window.Form().grdVersions;
    // One stored version plus the blank row.
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.currentRow(), 0) << "the newest version is current";
    // Repeating "1.0" in the new row makes closing fail on the key. The refusal box is answered by
    // the handler below.
    grid.item(1, 0)->setText("1.0");
    std::string refusal;
    AnswerNextModal([&](QWidget& box) {
        refusal = dynamic_cast<QMessageBox&>(box).text().toStdString();
        box.close();
    });
    window.btnCloseClick();
    EXPECT_NE(refusal.find("key violation"), std::string::npos) << refusal;
    // The typed text stays and nothing is stored, so the row can be corrected and closing tried
    // again.
    EXPECT_NE(window.result(), QDialog::Accepted) << "the window stays for the row to be corrected";
    EXPECT_EQ(grid.item(1, 0)->text(), "1.0");
    EXPECT_EQ(fx_.Module().dbMain().TableRecordCount("version"), 1);
}

// The same checks run with the developer flag off and on; only lblInfo depends on it.
TEST(AboutBox, NameVersionAndDeveloperMark) {
    helpdesk::TAppInfo info;
    for (bool developer : {false, true}) {
        info.DeveloperFlag = developer;
        helpdesk::TfrmAboutProgram about(info);
        EXPECT_EQ(about.windowTitle(), "O programie");
        EXPECT_EQ(about.Form().lblAppName->text(), "Scroll Binder");
        EXPECT_EQ(about.Form().lblVersion->text(), "Wersja: 1.0.6");
        EXPECT_EQ(about.Form().lblInfo->text(), developer ? "Developer Version" : "");
        EXPECT_EQ(about.Form().btnClose->text(), "Zamknij");
    }
}

} // namespace

namespace {

// The empty tree calls nothing. The filled one is visited depth-first, each node before its
// children and siblings in insertion order.
TEST(TreeWalk, EveryNodeBeforeItsChildrenInOrder) {
    QTreeWidget tree;
    std::vector<std::string> visited;
    auto record = [&](QTreeWidgetItem& node) { visited.push_back(node.text(0).toStdString()); };
    helpdesk::ForEachTreeNode(tree, record);
    EXPECT_TRUE(visited.empty());
    // Items are created with a tree or parent item, which then owns them; none is deleted here.
    auto* start = new QTreeWidgetItem(&tree, {"Start"});
    auto* windows = new QTreeWidgetItem(start, {"Okna"});
    new QTreeWidgetItem(windows, {"Logowanie"});
    new QTreeWidgetItem(start, {"Opcje"});
    new QTreeWidgetItem(&tree, {"Słowniczek"});
    helpdesk::ForEachTreeNode(tree, record);
    EXPECT_EQ(visited,
              (std::vector<std::string>{"Start", "Okna", "Logowanie", "Opcje", "Słowniczek"}));
}

} // namespace

namespace {

TEST_F(HelpDialogs, FindingTopicsByTheBeginningOfAKeyword) {
    // Keywords are also added for topic 3, which does not exist, and then its links are deleted.
    // This leaves "Pusty" as a keyword of no topic.
    helpdesk_test::AddTopics(fx_.Module().dbMain(),
                             {{1, 0, "Start", "idh_start"}, {2, 0, "Logowanie", "TfrmLogin"}});
    fx_.Module().AddTopicKeywords(1, {"Help", "Hasło"});
    fx_.Module().AddTopicKeywords(2, {"Hasło", "help desk"});
    fx_.Module().AddTopicKeywords(3, {"Pusty"});
    fx_.Module().DeleteTopicKeywords(3);

    helpdesk::TfraFindKeywords frame(fx_.Module());
    std::vector<int> shown;
    frame.OnTopicSelected = [&](int id) { shown.push_back(id); };
    auto& form = frame.Form();
    auto keywords = [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < form.grdKeywords->count(); ++i)
            texts.push_back(form.grdKeywords->item(i)->text().toStdString());
        return texts;
    };
    // "Hasło" is linked to two topics but is listed once.
    EXPECT_EQ(keywords(), (std::vector<std::string>{"Hasło", "Help", "help desk", "Pusty"}));
    form.cmbFindKeyword->setEditText("Hel");
    // The prefix "Hel" keeps "Help" only; "help desk" differs in case and is dropped.
    EXPECT_EQ(keywords(), (std::vector<std::string>{"Help"}));
    EXPECT_FALSE(form.panKeywordTopics->isVisibleTo(&frame)) << "one topic: no list";
    EXPECT_EQ(shown.back(), 1);

    // "Hasło" has two topics, so the topic list appears with the first topic shown. Choosing row 1
    // shows topic 2.
    form.cmbFindKeyword->setEditText("Has");
    EXPECT_TRUE(form.panKeywordTopics->isVisibleTo(&frame));
    EXPECT_EQ(form.grdTopics->count(), 2);
    EXPECT_EQ(shown.back(), 1) << "the first topic";
    form.grdTopics->setCurrentRow(1);
    EXPECT_EQ(shown.back(), 2);

    form.cmbFindKeyword->setEditText("Pus");
    EXPECT_FALSE(form.panKeywordTopics->isVisibleTo(&frame));
    // -1 is passed when the keyword has no topic.
    EXPECT_EQ(shown.back(), -1) << "a keyword of no topic shows nothing";
}

} // namespace

namespace {

TEST_F(HelpDialogs, KeywordsWindowMarksUnassignedKeywordsAndEditsThem) {
    // As in the search test, "Sierota" goes to a missing topic 2 and its link is deleted, leaving
    // it without a topic.
    helpdesk_test::AddTopics(fx_.Module().dbMain(), {{1, 0, "Start", "idh_start"}});
    fx_.Module().AddTopicKeywords(1, {"Okno", "Pomoc"});
    fx_.Module().AddTopicKeywords(2, {"Sierota"});
    fx_.Module().DeleteTopicKeywords(2);

    helpdesk::TfrmKeywords window(fx_.Module());
    auto& grid = *window.Form().grdKeywords;
    // Three keywords, sorted, plus the blank row for a new one.
    ASSERT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.item(0, 0)->text(), "Okno");
    EXPECT_EQ(grid.item(0, 1)->text(), "");
    EXPECT_EQ(grid.item(2, 0)->text(), "Sierota");
    EXPECT_EQ(grid.item(2, 1)->text(), "✗");
    // The topics listed are those of the current keyword, row 0 "Okno", so only "Start".
    EXPECT_EQ(window.Form().grdTopics->count(), 1);
    EXPECT_EQ(window.Form().grdTopics->item(0)->text(), "Start");

    window.Form().tbQuickSearchKeyword->setText("po");
    // "po" selects "Pomoc" at row 1, so the quick search ignores case.
    EXPECT_EQ(grid.currentRow(), 1);

    grid.item(1, 0)->setText("Pomoc ogólna");
    // Typing into the blank row stores a new keyword and adds another blank row, making five.
    grid.item(3, 0)->setText("Nowe");
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(fx_.Module().TopicKeywords(1), (std::vector<std::string>{"Okno", "Pomoc ogólna"}));
    EXPECT_EQ(fx_.Module().KeywordsStartingWith("N"), (std::vector<std::string>{"Nowe"}));

    grid.setCurrentCell(0, 0);
    AnswerNextModal(
        [](QWidget& box) { dynamic_cast<QMessageBox&>(box).button(QMessageBox::Yes)->click(); });
    // Ctrl+Delete on row 0 deletes "Okno" after the confirmation is answered Yes.
    QTest::keyClick(&window, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.item(0, 0)->text(), "Pomoc ogólna");
    EXPECT_EQ(fx_.Module().TopicKeywords(1), (std::vector<std::string>{"Pomoc ogólna"}))
        << "the link of the deleted keyword stays, but finds no keyword";
    EXPECT_EQ(fx_.Module().dbMain().TableRecordCount("keyword_topic"), 2);
}

} // namespace

// The edit layout of the help program's main window with its topic
// commands, and the topic, delete, link and comment dialogs, on a real help
// database under the offscreen platform.
#include "foundation/ui/ThemeEngine.h"
#include "helpdesk/core/TSpellChecker.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/TfraTopicKeywords.h"
#include "helpdesk/ui/TfrmCommentDlg.h"
#include "helpdesk/ui/TfrmDeleteTopicDlg.h"
#include "helpdesk/ui/TfrmGetString.h"
#include "helpdesk/ui/TfrmLink.h"
#include "helpdesk/ui/TfrmMain.h"
#include "helpdesk/ui/TfrmSpellCheck.h"
#include "helpdesk/ui/TfrmTopicDlg.h"
#include "helpdesk/ui/TopicImages.h"
#include "helpdesk/ui/TreeWalk.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/helpdesk/HelpFixture.h"
#include "ui_TfraTopicKeywords.h"
#include "ui_TfrmCommentDlg.h"
#include "ui_TfrmDeleteTopicDlg.h"
#include "ui_TfrmGetString.h"
#include "ui_TfrmLink.h"
#include "ui_TfrmSpellCheck.h"
#include "ui_TfrmTopicDlg.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using platform::db::Value;
using ui_test::AnswerNextModal;
using Texts = std::vector<std::string>;

// Presses the shown button of that text on a window.
void Press(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisibleTo(&window)) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// The text of the next message (box or message dialog), which is closed;
// with Caption, the box's caption too.
void ReadNextMessage(std::string& Text, std::string* Caption = nullptr) {
    AnswerNextModal([&Text, Caption](QWidget& window) {
        if (auto* box = qobject_cast<QMessageBox*>(&window)) {
            Text = box->text().toStdString();
            if (Caption)
                *Caption = box->windowTitle().toStdString();
            box->close();
        } else {
            Text = helpdesk::Komunikat().Text;
            Press(window, "Ok");
        }
    });
}

class TopicWindows : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::ui::SetStdFormsVariant(&variant_);
        file_ = fx_.MakeFile("vigilor.sbd", {{1, 0, "Start", "idh_start"},
                                             {2, 1, "Logowanie", "TfrmLogin"},
                                             {3, 1, "Opcje", "TfrmOptions"},
                                             {4, 3, "Serwer pośredniczący", "TfraProxy"}});
    }
    void TearDown() override {
        frm_.reset();
        dm_.reset();
        foundation::ui::SetStdFormsVariant(nullptr);
    }
    // The main window of a start with the file, in the edit layout for a
    // developer.
    helpdesk::TfrmMain& Open(bool developer = true, const std::string& file = {}) {
        helpdesk::CommandLine line;
        line.DatabaseFile = file.empty() ? file_ : file;
        line.Developer = developer;
        dm_ = std::make_unique<helpdesk::TdmMain>(line, helpdesk_test::kPassword);
        frm_ = std::make_unique<helpdesk::TfrmMain>(*dm_);
        frm_->show();
        frm_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frm_.get()));
        return *frm_;
    }
    helpdesk::HelpDatabase& db() { return dm_->dbMain; }
    int Field(int id, const char* name) {
        auto rows = db().dbMain().Query("SELECT \"" + std::string(name) +
                                            "\" FROM \"topic\" WHERE \"id_topic\"=?",
                                        {Value(id)});
        return rows.rows.empty() ? -1 : static_cast<int>(rows.rows[0][0].Integer());
    }
    std::string Text(int id, const char* name) {
        auto rows = db().dbMain().Query("SELECT \"" + std::string(name) +
                                            "\" FROM \"topic\" WHERE \"id_topic\"=?",
                                        {Value(id)});
        return rows.rows.empty() || !rows.rows[0][0].IsText() ? std::string()
                                                              : rows.rows[0][0].Text();
    }
    void Select(int id) { frm_->GoToTopicID(id); }
    QTreeWidgetItem& Node(int id) {
        QTreeWidgetItem* found = nullptr;
        helpdesk::ForEachTreeNode(*frm_->ui.ctlTopicTree, [&](QTreeWidgetItem& item) {
            if (item.data(helpdesk::tcCaption, helpdesk::kTopicIDRole).toInt() == id)
                found = &item;
        });
        EXPECT_NE(found, nullptr) << "no node of topic " << id;
        return *found;
    }

    helpdesk_test::HelpFixture fx_;
    helpdesk::THelpFormsVariant variant_{fx_.AppInfo()};
    std::string file_;
    std::unique_ptr<helpdesk::TdmMain> dm_;
    std::unique_ptr<helpdesk::TfrmMain> frm_;
};

TEST_F(TopicWindows, TheEditLayoutIsTheDevelopersAndCtrlESwitchesIt) {
    auto& frm = Open(true);
    EXPECT_TRUE(frm.EditMode());
    for (QWidget* bar :
         std::initializer_list<QWidget*>{frm.ui.tbarDesignMenu, frm.ui.tbarTopic, frm.ui.tbarStyles,
                                         frm.ui.tbarFormat, frm.ui.StatusBar})
        EXPECT_TRUE(bar->isVisibleTo(&frm)) << bar->objectName().toStdString();
    EXPECT_FALSE(frm.ui.tbarUserMenu->isVisibleTo(&frm));
    EXPECT_FALSE(frm.ui.ctlRVEdit->isReadOnly());
    EXPECT_FALSE(frm.ui.ctlTopicTree->isColumnHidden(helpdesk::tcCode));
    EXPECT_EQ(frm.windowTitle(), "Scroll Binder (developer version) [vigilor.sbd]");

    QTest::keyClick(&frm, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(frm.EditMode());
    EXPECT_TRUE(frm.ui.tbarUserMenu->isVisibleTo(&frm));
    EXPECT_TRUE(frm.ui.ctlRVEdit->isReadOnly());
    EXPECT_TRUE(frm.ui.ctlTopicTree->isColumnHidden(helpdesk::tcCode));
    EXPECT_FALSE(dm_->Settings->EditMode) << "stored";
    QTest::keyClick(&frm, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(frm.EditMode());

    frm_.reset();
    auto& viewer = Open(false);
    viewer.SetEditMode(true);
    EXPECT_FALSE(viewer.EditMode()) << "no developer flag";
    QTest::keyClick(&viewer, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(viewer.EditMode());
    EXPECT_FALSE(viewer.ui.tbarDesignMenu->isVisibleTo(&viewer));
}

TEST_F(TopicWindows, TheFirstTopicOfAnEmptyFileComesFromAMissingCode) {
    auto& frm = Open(true, fx_.MakeFile("empty.sbd"));
    std::string message;
    ReadNextMessage(message);
    frm.ui.actTopicNew->trigger();
    EXPECT_EQ(message, "No topic exists!");
    EXPECT_EQ(db().dbMain().TableRecordCount("topic"), 0);

    // "Append not exists" off, and so stored.
    frm.ui.actAppendNotExists->setChecked(false);
    EXPECT_FALSE(helpdesk::TSettings(dm_->AppInfo.RegistryKey).AppendNotExists);
    AnswerNextModal([&](QWidget& box) {
        message = dynamic_cast<QMessageBox&>(box).text().toStdString();
        dynamic_cast<QMessageBox&>(box).button(QMessageBox::No)->click();
    });
    frm.ShowTopicByCode("idh_first");
    EXPECT_EQ(message, "Topic: idh_first not exists. Create topic?");
    EXPECT_EQ(db().dbMain().TableRecordCount("topic"), 0);

    frm.ui.actAppendNotExists->setChecked(true);
    EXPECT_TRUE(helpdesk::TSettings(dm_->AppInfo.RegistryKey).AppendNotExists);
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmTopicDlg&>(window);
        EXPECT_EQ(dialog.Form().edtCode->text(), "idh_first") << "the asked code stays";
        EXPECT_EQ(dialog.Form().edtTopicID->value(), 1);
        dialog.Form().edtCaption->setText("Pierwszy temat");
        dialog.btnOk->click();
    });
    frm.ShowTopicByCode("idh_first");
    EXPECT_EQ(Text(1, "code"), "idh_first");
    EXPECT_EQ(Text(1, "caption"), "Pierwszy temat");
    EXPECT_EQ(frm.CurrentTopicID(), 1);
}

TEST_F(TopicWindows, ANewTopicGetsTheFreeIdItsKeywordsAndItsCommentedStatus) {
    auto& frm = Open();
    db().AddTopicKeywords(2, {"hasło", "logowanie"});
    Select(3);
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmTopicDlg&>(window);
        auto& form = dialog.Form();
        EXPECT_EQ(form.edtTopicID->value(), 5);
        EXPECT_EQ(form.edtCode->text(), "idh_5");
        EXPECT_EQ(form.cmbParent->currentData().toInt(), 3) << "a child of the current topic";
        EXPECT_EQ(form.cmbParent->itemText(0), "[root]");
        form.edtCaption->setText("Adres serwera");
        form.cmbStatus->setCurrentIndex(4); // Check
        form.memComment->setPlainText("uzupełnić port");
        form.Pages->setCurrentWidget(form.tsKeywords);
        auto& keywords = dialog.fraTopicKeywords().Form();
        keywords.tbQuickSearch->setText("ha");
        QTest::keyClick(keywords.tbQuickSearch, Qt::Key_Return);
        EXPECT_EQ(keywords.grdAllKeywords->item(0, 1)->text(), "✓") << "marked as the topic's";
        EXPECT_TRUE(dialog.isVisible()) << "Enter in the quick search does not close";
        dialog.btnOk->click();
    });
    frm.ui.actTopicNew->trigger();
    EXPECT_EQ(Text(5, "caption"), "Adres serwera");
    EXPECT_EQ(Field(5, "parent"), 3);
    EXPECT_EQ(Field(5, "status"), 10) << "Check with the comment mark";
    EXPECT_EQ(db().TopicKeywords(5), (Texts{"hasło"}));
    EXPECT_EQ(frm.CurrentTopicID(), 5);

    // The commented "New" shows as New and loses its mark with its comment.
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmTopicDlg&>(window);
        EXPECT_EQ(dialog.Form().cmbStatus->currentIndex(), 4);
        dialog.Form().cmbStatus->setCurrentIndex(0);
        dialog.Form().memComment->setPlainText("  ");
        dialog.btnOk->click();
    });
    frm.ui.actTopicEdit->trigger();
    EXPECT_EQ(Field(5, "status"), 0);

    AnswerNextModal([](QWidget& window) { window.close(); });
    frm.ui.actTopicNew->trigger();
    EXPECT_EQ(db().dbMain().TableRecordCount("topic"), 5) << "closed by its frame: no new topic";
    EXPECT_EQ(frm.tblTopic()->State(), platform::db::EditState::Browse);
}

// The topic dialog's parent box lists every topic; one in the topic's own
// branch is refused as a drop there is, and the dialog stays open.
TEST_F(TopicWindows, AParentInTheTopicsOwnBranchKeepsTheTopicDialogOpen) {
    auto& frm = Open();
    Select(1);
    bool stayed = false;
    std::string refusal;
    AnswerNextModal([&](QWidget& window) {
        auto& form = dynamic_cast<helpdesk::TfrmTopicDlg&>(window).Form();
        auto& dialog = dynamic_cast<helpdesk::TfrmTopicDlg&>(window);
        for (int parent : {1, 4}) {
            form.cmbParent->setCurrentIndex(form.cmbParent->findData(parent));
            ReadNextMessage(refusal);
            dialog.btnOk->click();
            stayed = dialog.isVisible();
            EXPECT_TRUE(stayed) << parent;
        }
        form.cmbParent->setCurrentIndex(form.cmbParent->findData(0));
        dialog.btnOk->click();
    });
    frm.ui.actTopicEdit->trigger();
    EXPECT_TRUE(stayed);
    EXPECT_NE(refusal.find("subtopics"), std::string::npos) << refusal;
    EXPECT_EQ(Field(1, "parent"), 0);
    EXPECT_EQ(Node(4).parent(), &Node(3)) << "the branch is still in the tree";
}

TEST_F(TopicWindows, ADuplicateCodeKeepsTheTopicDialogOpen) {
    auto& frm = Open();
    Select(3);
    bool stayed = false;
    std::string refusal;
    AnswerNextModal([&](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmTopicDlg&>(window);
        dialog.Form().edtCode->setText("TfrmLogin");
        ReadNextMessage(refusal);
        dialog.btnOk->click();
        stayed = dialog.isVisible();
        dialog.btnCancel->click();
    });
    frm.ui.actTopicEdit->trigger();
    EXPECT_TRUE(stayed);
    EXPECT_NE(refusal.find("code"), std::string::npos) << refusal;
    EXPECT_EQ(Text(3, "code"), "TfrmOptions") << "cancelled";
}

TEST_F(TopicWindows, TheDeleteDialogRefusesParentsAndEnterDoesNotDelete) {
    Open();
    std::string message;
    ReadNextMessage(message);
    EXPECT_FALSE(helpdesk::DeleteTopicDialog(db(), 3));
    EXPECT_EQ(message, "Topic has children - cannot be deleted.");
    ReadNextMessage(message);
    EXPECT_FALSE(helpdesk::DeleteTopicDialog(db(), 42));
    EXPECT_EQ(message, "Topic not found. Make refresh.");

    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmDeleteTopicDlg&>(window);
        EXPECT_EQ(dialog.Form().labCaptionValue->text(), "Serwer pośredniczący");
        EXPECT_EQ(dialog.Form().labIDValue->text(), "4");
        EXPECT_EQ(dialog.focusWidget(), dialog.btnCancel);
        EXPECT_FALSE(dialog.btnOk->isDefault());
        QTest::keyClick(dialog.btnCancel, Qt::Key_Return);
    });
    EXPECT_FALSE(helpdesk::DeleteTopicDialog(db(), 4));
    EXPECT_EQ(Field(4, "parent"), 3) << "still there";

    db().AddTopicKeywords(4, {"proxy"});
    AnswerNextModal([](QWidget& window) {
        dynamic_cast<helpdesk::TfrmDeleteTopicDlg&>(window).btnOk->click();
    });
    frm_->GoToTopicID(4);
    frm_->ui.actTopicDelete->trigger();
    EXPECT_EQ(Field(4, "parent"), -1) << "deleted";
    EXPECT_EQ(db().dbMain().TableRecordCount("keyword_topic"), 0);
    EXPECT_EQ(frm_->CurrentTopicID(), 3);
}

TEST_F(TopicWindows, TheLinkDialogWantsACaptionAndATarget) {
    Open();
    helpdesk::TfrmLink dialog(db(), "   ");
    dialog.show();
    std::string message;
    ReadNextMessage(message);
    dialog.btnOk->click();
    EXPECT_EQ(message, "Link caption cannot be empty!");
    dialog.Form().edtLinkCaption->setText(" opcje programu ");
    ReadNextMessage(message);
    dialog.btnOk->click();
    EXPECT_EQ(message, "Target topic must be chosen!");
    EXPECT_TRUE(dialog.isVisible());

    dialog.DropDownTarget();
    QTreeWidget& tree = dialog.TargetTree();
    tree.setCurrentItem(tree.topLevelItem(0)->child(1));
    QTest::keyClick(&tree, Qt::Key_Return);
    EXPECT_EQ(dialog.TargetID(), 3);
    EXPECT_EQ(dialog.Form().cmbLinkTarget->text(), "Opcje");
    EXPECT_EQ(dialog.Form().edtLinkCaption->text(), " opcje programu ") << "Enter fills nothing";
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    helpdesk::TfrmLink empty(db(), "");
    empty.SelectTarget(*tree.topLevelItem(0), true);
    EXPECT_EQ(empty.Form().edtLinkCaption->text(), "Start") << "a double click fills it";
}

TEST_F(TopicWindows, ALinkGoesIntoTheTopicAndIsFollowedWithCtrlInTheEditor) {
    auto& frm = Open();
    Select(2);
    QTextCursor cursor = frm.ui.ctlRVEdit->textCursor();
    cursor.insertText("Zobacz opcje.");
    cursor.setPosition(7);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    frm.ui.ctlRVEdit->setTextCursor(cursor);
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmLink&>(window);
        EXPECT_EQ(dialog.Form().edtLinkCaption->text(), "opcje");
        dialog.SelectTarget(*dialog.TargetTree().topLevelItem(0)->child(1), false);
        dialog.btnOk->click();
    });
    frm.ui.actLink->trigger();
    EXPECT_TRUE(frm.ui.actTopicSave->isEnabled());
    frm.ui.actTopicSave->trigger();
    EXPECT_FALSE(frm.ui.actTopicSave->isEnabled());
    EXPECT_NE(Text(2, "body").find("href=\"topic:3\""), std::string::npos);

    frm.ShowLinkTarget(3);
    EXPECT_EQ(frm.spTopicCode->text(), "Link to: Opcje");
    frm.ShowLinkTarget(99);
    EXPECT_EQ(frm.spTopicCode->text(), "Link to: <!!! LOST TOPIC !!!>");
    frm.ShowLinkTarget(-1);
    EXPECT_EQ(frm.spTopicCode->text(), "TfrmLogin");

    // The topic dialog lists the link, then a click with Ctrl follows it.
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmTopicDlg&>(window);
        ASSERT_EQ(dialog.Form().grdLinks->rowCount(), 1);
        EXPECT_EQ(dialog.Form().grdLinks->item(0, 2)->text(), "Opcje");
        EXPECT_EQ(dialog.Form().grdLinks->item(0, 3)->text(), "opcje");
        dialog.btnCancel->click();
    });
    frm.ui.actTopicEdit->trigger();
    const QRect link = frm.ui.ctlRVEdit->cursorRect(cursor);
    QTest::mouseClick(frm.ui.ctlRVEdit->viewport(), Qt::LeftButton, {}, link.center());
    EXPECT_EQ(frm.CurrentTopicID(), 2) << "no Ctrl, no jump";
    QTextCursor onLink(frm.ui.ctlRVEdit->document());
    onLink.setPosition(9);
    const QPoint at = frm.ui.ctlRVEdit->cursorRect(onLink).center();
    QTest::mouseClick(frm.ui.ctlRVEdit->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(frm.CurrentTopicID(), 3);
    EXPECT_EQ(frm.TopicHistory(), (QStringList{"2", "3"}));
}

TEST_F(TopicWindows, TreeCommandsStatusesAndComments) {
    auto& frm = Open();
    Select(2);
    frm.ui.actTopicMoveUp->trigger();
    EXPECT_LT(Field(2, "order"), Field(3, "order")) << "the first child stays first";
    frm.ui.actTopicMoveDown->trigger();
    EXPECT_GT(Field(2, "order"), Field(3, "order"));
    EXPECT_EQ(frm.CurrentTopicID(), 2) << "the moved topic keeps the focus";
    Select(4);
    frm.ui.actTopicMoveLeft->trigger();
    EXPECT_EQ(Field(4, "parent"), 1);
    frm.ui.actTopicMoveLeft->trigger();
    frm.ui.actTopicMoveLeft->trigger();
    EXPECT_EQ(Field(4, "parent"), 0);

    frm.ui.actStatusWrong->trigger();
    EXPECT_EQ(Field(4, "status"), 3);
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmCommentDlg&>(window);
        EXPECT_EQ(dialog.labHeader->text(), "Serwer pośredniczący");
        dialog.Form().memComment->setPlainText("sprawdzić nazwę");
        dialog.btnOk->click();
    });
    frm.ui.actTopicComment->trigger();
    EXPECT_EQ(Text(4, "comment"), "sprawdzić nazwę");
    EXPECT_EQ(Field(4, "status"), 9);
    frm.ui.actStatusOk->trigger();
    EXPECT_EQ(Field(4, "status"), 8);

    frm.ui.actShowCodeColumn->trigger();
    EXPECT_TRUE(frm.ui.ctlTopicTree->isColumnHidden(helpdesk::tcCode));
    EXPECT_FALSE(dm_->Settings->ShowCodeColumn);

    frm.ui.ctlRVEdit->setPlainText("słowo");
    frm.ui.ctlRVEdit->selectAll();
    db().AddTopicKeywords(1, {"Słowo"});
    AnswerNextModal([](QWidget&) {
        ASSERT_NE(helpdesk::ShownGetString(), nullptr);
        auto& form = helpdesk::ShownGetString()->Form();
        EXPECT_EQ(form.tbOdpowiedz->text(), "słowo");
        form.cmdOk->click();
    });
    frm.ui.actTopicAddKeyword->trigger();
    EXPECT_EQ(db().TopicKeywords(4), (Texts{"Słowo"})) << "the existing keyword is linked";
}

// The tree opens with the topics the file marks "expanded as default state"
// open and every other one closed, in both layouts.
TEST_F(TopicWindows, OpeningAFileExpandsTheTopicsItMarksExpanded) {
    {
        platform::db::Database file(platform::db::Database::SingleFile{file_},
                                    helpdesk_test::kPassword);
        file.ExecSQL("UPDATE \"topic\" SET \"default_state\" = (\"id_topic\" = 1)");
    }
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        Open(developer);
        EXPECT_TRUE(Node(1).isExpanded());
        EXPECT_FALSE(Node(3).isExpanded());
        EXPECT_EQ(Node(1).icon(helpdesk::tcCaption).pixmap(16).toImage(),
                  helpdesk::TreeImage(3).pixmap(16).toImage())
            << "the open parent's picture";
        frm_.reset();
    }
}

// The mark is the topic dialog's "Expanded as default state" and lives in the
// file: it is there at the next opening, while what the author opened or
// closed by hand is the window's and is not stored.
TEST_F(TopicWindows, TheExpandedMarkIsKeptInTheFileAndHandExpansionIsNot) {
    auto& frm = Open();
    Select(3);
    AnswerNextModal([](QWidget& window) {
        auto& dialog = dynamic_cast<helpdesk::TfrmTopicDlg&>(window);
        EXPECT_FALSE(dialog.Form().chkDefaultState->isChecked());
        dialog.Form().chkDefaultState->setChecked(true);
        dialog.btnOk->click();
    });
    frm.ui.actTopicEdit->trigger();
    EXPECT_EQ(Field(3, "default_state"), 1);
    Node(1).setExpanded(true);
    Node(4).setExpanded(true);
    Select(4);
    frm.ui.ctlRVEdit->textCursor().insertText("Port 8080");
    frm.ui.actTopicSave->trigger();
    frm_.reset();

    Open(false);
    EXPECT_TRUE(Node(3).isExpanded()) << "marked in the topic dialog";
    EXPECT_FALSE(Node(1).isExpanded()) << "opened by hand only";
    EXPECT_NE(Text(4, "body").find("Port 8080"), std::string::npos);
    EXPECT_EQ(Field(3, "default_state"), 1) << "saving a text keeps the marks";
}

// A topic dropped in the tree goes under another topic or beside one as the
// topic commands allow (never into its own branch); a text being edited is
// saved first, and the file opened again holds the new tree.
TEST_F(TopicWindows, TopicsDroppedInTheTreeMoveInTheFile) {
    using enum helpdesk::TDropPosition;
    auto& frm = Open();
    EXPECT_EQ(frm.ui.ctlTopicTree->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_FALSE(frm.ui.ctlTopicTree->OnCheckDrop({1, 4, OnTopic})) << "into its own branch";
    EXPECT_FALSE(frm.ui.ctlTopicTree->OnCheckDrop({3, 4, BelowTopic}));
    EXPECT_TRUE(frm.ui.ctlTopicTree->OnCheckDrop({4, 2, OnTopic}));
    Select(4);
    frm.ui.ctlRVEdit->textCursor().insertText("Port 8080");

    frm.TopicDropped(4, 2, OnTopic);
    EXPECT_EQ(Field(4, "parent"), 2);
    EXPECT_EQ(Node(4).parent(), &Node(2));
    EXPECT_TRUE(Node(2).isExpanded()) << "the dropped topic is in view";
    EXPECT_EQ(frm.CurrentTopicID(), 4);
    EXPECT_EQ(frm.ui.ctlRVEdit->toPlainText(), "Port 8080");
    frm.TopicDropped(3, 2, AboveTopic);
    frm.TopicDropped(1, 4, BelowTopic);
    EXPECT_EQ(Field(1, "parent"), 0) << "refused";
    frm_.reset();

    auto& viewer = Open(false);
    EXPECT_EQ(viewer.ui.ctlTopicTree->dragDropMode(), QAbstractItemView::NoDragDrop);
    ASSERT_EQ(Node(1).childCount(), 2);
    EXPECT_EQ(Node(1).child(0), &Node(3));
    EXPECT_EQ(Node(1).child(1), &Node(2));
    EXPECT_EQ(Node(4).parent(), &Node(2));
    EXPECT_NE(Text(4, "body").find("Port 8080"), std::string::npos);
}

// In the edit layout a click on the current topic edits its caption in
// place: the typed caption is stored, a blank one is refused and the old one
// stays; other columns and the view layout edit nothing.
TEST_F(TopicWindows, ACaptionIsEditedInPlaceInTheEditLayout) {
    auto& frm = Open();
    auto& tree = *frm.ui.ctlTopicTree;
    auto editor = [&tree]() -> QLineEdit* {
        for (auto* line : tree.viewport()->findChildren<QLineEdit*>())
            if (line->isVisible())
                return line;
        return nullptr;
    };
    auto type = [&](const QString& text) {
        ASSERT_NE(editor(), nullptr);
        editor()->setText(text);
        QTest::keyClick(editor(), Qt::Key_Return);
        // The item delegate commits once back in the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor() == nullptr; }, 3000));
    };
    Select(2);
    frm.ui.ctlRVEdit->textCursor().insertText("Hasło rodzica");
    const QRect row = tree.visualItemRect(&Node(2));
    QTest::mouseClick(
        tree.viewport(), Qt::LeftButton, {},
        {tree.header()->sectionViewportPosition(helpdesk::tcCaption) + 40, row.center().y()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() != nullptr; }, 3000));
    EXPECT_EQ(editor()->maxLength(), 128);
    type("Logowanie rodzica");
    EXPECT_EQ(Text(2, "caption"), "Logowanie rodzica");
    EXPECT_EQ(Node(2).text(helpdesk::tcCaption), "Logowanie rodzica");
    EXPECT_NE(Text(2, "body").find("Hasło rodzica"), std::string::npos) << "the text is kept";

    tree.editItem(&Node(2), helpdesk::tcCaption);
    type("   ");
    EXPECT_EQ(Text(2, "caption"), "Logowanie rodzica");
    EXPECT_EQ(Node(2).text(helpdesk::tcCaption), "Logowanie rodzica");
    tree.editItem(&Node(2), helpdesk::tcCode);
    EXPECT_EQ(editor(), nullptr) << "only the caption";
    frm_.reset();

    auto& viewer = Open(false);
    EXPECT_EQ(viewer.ui.ctlTopicTree->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Node(2).text(helpdesk::tcCaption), "Logowanie rodzica");
}

TEST_F(TopicWindows, EditsArePostedWhenAnotherTopicIsChosen) {
    auto& frm = Open();
    Select(2);
    frm.ui.ctlRVEdit->textCursor().insertText("Nowa treść");
    Select(3);
    EXPECT_NE(Text(2, "body").find("Nowa treść"), std::string::npos);
    Select(2);
    EXPECT_EQ(frm.ui.ctlRVEdit->toPlainText(), "Nowa treść");
    EXPECT_FALSE(frm.ui.actTopicSave->isEnabled());
}

TEST_F(TopicWindows, FormattingAndItsReports) {
    auto& frm = Open();
    Select(2);
    frm.ui.ctlRVEdit->setPlainText("jeden dwa");
    QTextCursor cursor(frm.ui.ctlRVEdit->document());
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    frm.ui.ctlRVEdit->setTextCursor(cursor);
    const std::size_t styles = frm.Styles().TextStyles.size();
    frm.ui.actBold->trigger();
    EXPECT_TRUE(frm.ui.actBold->isChecked());
    EXPECT_EQ(frm.Styles().TextStyles.size(), styles + 1);
    EXPECT_EQ(frm.ui.cmbTextStyles->count(), static_cast<int>(styles + 1));
    EXPECT_EQ(frm.ui.cmbTextStyles->currentIndex(), static_cast<int>(styles));

    std::string message, caption;
    ReadNextMessage(message, &caption);
    const std::string gif = fx_.Path("obraz.gif");
    std::FILE* file = std::fopen(gif.c_str(), "w");
    std::fputs("GIF89a", file);
    std::fclose(file);
    frm.InsertPictureFile(QString::fromStdString(gif));
    EXPECT_EQ(message, "Format \".GIF\" is not supported");
    EXPECT_EQ(caption, "Error");

    ReadNextMessage(message, &caption);
    frm.FindText("trzy", false, true, false);
    EXPECT_EQ(message, "Can't find");
    EXPECT_EQ(caption, "Search complete");
    frm.ui.ctlRVEdit->moveCursor(QTextCursor::Start);
    frm.FindText("DWA", false, true, true);
    EXPECT_EQ(frm.ui.ctlRVEdit->textCursor().selectedText(), "dwa");
}

TEST_F(TopicWindows, SpellCheckingMarksAndCorrectsPolishWords) {
    auto& frm = Open();
    Select(2);
    frm.ui.ctlRVEdit->setPlainText("Zażółć gesla jaźń");
    QTextBlock block = frm.ui.ctlRVEdit->document()->begin();
    const auto marks = block.layout()->formats();
    ASSERT_EQ(marks.size(), 1) << "live spelling marks the one unknown word";
    EXPECT_EQ(marks[0].start, 7);
    EXPECT_EQ(marks[0].length, 5);

    AnswerNextModal([](QWidget& window) {
        auto& check = dynamic_cast<helpdesk::TfrmSpellCheck&>(window);
        auto& form = check.Form();
        EXPECT_EQ(form.edtWord->text(), "gesla");
        const auto found = form.lstSuggestions->findItems("gęślą", Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty());
        form.lstSuggestions->setCurrentItem(found.first());
        form.btnChange->click();
    });
    frm.ui.actTopicSpellCheck->trigger();
    EXPECT_EQ(frm.ui.ctlRVEdit->toPlainText(), "Zażółć gęślą jaźń");
}

// The tree's button: a tree dragged to nothing comes back at 100 pixels,
// and the button says what a press will do.
TEST_F(TopicWindows, TheTreeButtonBringsBackATreeDraggedToNothing) {
    auto& frm = Open(false);
    auto* tool = frm.ui.tbarUserMenu->widgetForAction(frm.ui.actAbout);
    ASSERT_NE(qobject_cast<QToolButton*>(tool), nullptr);
    EXPECT_EQ(qobject_cast<QToolButton*>(tool)->text(), QStringLiteral("O..."));
    const struct {
        const char* step;
        std::function<void()> act;
        bool treeShown;
        int width; // -1: at least 100 (the tree's least width may be more)
        const char* button;
    } steps[] = {
        {"dragged to 0",
         [&] {
             frm.ui.splitMain->setSizes({0, 900});
             emit frm.ui.splitMain->splitterMoved(0, 1);
         },
         true, 0, " Pokaż "},
        {"pressed", [&] { frm.ui.actHideTree->trigger(); }, true, -1, " Ukryj "},
        {"pressed again", [&] { frm.ui.actHideTree->trigger(); }, false, -1, " Pokaż "},
        {"pressed a third time", [&] { frm.ui.actHideTree->trigger(); }, true, -1, " Ukryj "},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(!frm.ui.panTopics->isHidden(), s.treeShown) << s.step;
        if (s.width >= 0) {
            EXPECT_EQ(frm.ui.splitMain->sizes().value(0), s.width) << s.step;
        } else if (s.treeShown) {
            EXPECT_GE(frm.ui.splitMain->sizes().value(0), 100) << s.step;
        }
        EXPECT_EQ(frm.ui.actHideTree->text(), QString::fromUtf8(s.button)) << s.step;
    }
}

// The window's place and the splitter's position come back at the next
// start.
TEST_F(TopicWindows, TheWindowAndSplitterPositionsAreKept) {
    auto& frm = Open(false);
    frm.setGeometry(40, 50, 820, 560);
    frm.ui.splitMain->setSizes({190, 600});
    const int tree = frm.ui.splitMain->sizes().value(0);
    const QRect place = frm.geometry();
    frm.close();
    frm_.reset();
    dm_.reset();
    auto& again = Open(false);
    EXPECT_EQ(again.geometry().size(), place.size());
    EXPECT_EQ(again.ui.splitMain->sizes().value(0), tree);
}

// The edit layout at its default size shows the tree's captions whole and
// the topic tool bar without its overflow.
TEST_F(TopicWindows, TheEditLayoutFitsTheTreeAndTheTopicToolBar) {
    auto& frm = Open(true);
    QApplication::processEvents();
    auto* tree = frm.ui.ctlTopicTree;
    for (int column = 0; column < tree->columnCount(); ++column) {
        if (tree->isColumnHidden(column))
            continue;
        helpdesk::ForEachTreeNode(*tree, [&](QTreeWidgetItem& item) {
            EXPECT_GE(tree->columnWidth(column),
                      tree->fontMetrics().horizontalAdvance(item.text(column)))
                << item.text(column).toStdString();
        });
    }
    EXPECT_GE(frm.ui.tbarTopic->width(), frm.ui.tbarTopic->sizeHint().width());
    EXPECT_GE(frm.ui.splitMain->sizes().value(1), 300) << "the topic keeps its room";
}

} // namespace

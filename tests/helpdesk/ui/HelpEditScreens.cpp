// Pictures of the help program's edit layout and of its topic dialogs.
#include "helpdesk/core/TSpellChecker.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/ui/THelpFormsVariant.h"
#include "helpdesk/ui/TfraTopicKeywords.h"
#include "helpdesk/ui/TfrmCommentDlg.h"
#include "helpdesk/ui/TfrmDeleteTopicDlg.h"
#include "helpdesk/ui/TfrmFind.h"
#include "helpdesk/ui/TfrmLink.h"
#include "helpdesk/ui/TfrmMain.h"
#include "helpdesk/ui/TfrmSpellCheck.h"
#include "helpdesk/ui/TfrmTopicDlg.h"
#include "platform/db/Table.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "tests/helpdesk/HelpFixture.h"
#include "ui_TfraTopicKeywords.h"
#include "ui_TfrmCommentDlg.h"
#include "ui_TfrmLink.h"
#include "ui_TfrmTopicDlg.h"

#include <QApplication>
#include <QTextDocument>
#include <QTreeWidget>
#include <iostream>
#include <stdexcept>

namespace {

// The body of the login topic: a heading, text with a link and a word the
// spell checker does not know.
std::string LoginTopic() {
    // Returns the document as HTML, the form in which it is stored as a topic body.
    helpdesk::TTopicStyles styles;
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.setCharFormat(styles.CharFormat(helpdesk::tsHeading));
    cursor.insertText("Logowanie rodzica");
    // The block format is set when the new block opens, so only the heading keeps the heading
    // style.
    cursor.insertBlock(styles.BlockFormat(0));
    cursor.setCharFormat(styles.CharFormat(helpdesk::tsNormal));
    cursor.insertText("Okno logowania otwiera konsolę rodzica. Wpisz hasło i naciśnij "
                      "\"Zaloguj\". Zapomniane hasło odzyskasz kodem odblokowania; ");
    // The link text "opcje programu" is what ShootMainWindow searches for to place the caret on
    // the link.
    helpdesk::InsertTopicLink(cursor, styles, {true, 3, "opcje programu"});
    cursor.insertText(" ustawiają, jak długo konsola pozostaje otwarta bez dzialania.");
    return document.toHtml().toStdString();
}

// The help file of the pictures: five topics in every status, the login
// topic with a body, a comment and keywords.
std::string MakeEditFile(helpdesk_test::HelpFixture& fx) {
    const std::string file =
        fx.MakeFile("vigilor.sbd", {{1, 0, "Konsola rodzica", "idh_console"},
                                    {2, 1, "Logowanie rodzica", "TfrmLogin"},
                                    {3, 1, "Opcje", "TfrmOptions"},
                                    {4, 3, "Serwer pośredniczący", "TfraProxy"},
                                    {5, 0, "Agent w zasobniku", "idh_tray"}});
    // The file is reopened directly with the test password to set fields that MakeFile leaves
    // alone.
    platform::db::Database db(platform::db::Database::SingleFile{file}, helpdesk_test::kPassword);
    platform::db::Table topic(db, helpdesk::kTopicTable, platform::db::Access::ReadWrite);
    // The idxID index lets FindKey({id}) position the table on each topic by its ID.
    topic.SetIndex("idxID");
    // Each topic gets its own status value. Only topic 1 is marked as the default below.
    const std::pair<int, int> statuses[] = {{1, 2}, {2, 1 + 6}, {3, 4}, {4, 0}, {5, 5}};
    for (auto [id, status] : statuses) {
        topic.FindKey({id});
        topic.Edit();
        topic.FieldByName("status").SetAsInteger(status);
        topic.FieldByName("default_state").SetAsBoolean(id == 1);
        if (id == 2) {
            topic.FieldByName("body").SetAsString(LoginTopic());
            topic.FieldByName("comment").SetAsString("Dodać opis kodu odblokowania.");
        }
        // Each edit is posted before the next FindKey moves the table.
        topic.Post();
    }
    return file;
}

void ShootMainWindow(helpdesk::TfrmMain& frm, const QString& folder) {
    // A fixed size gives pictures of the same size on every run.
    frm.resize(980, 600);
    frm.show();
    frm.GoToTopicID(2);
    QTextCursor onLink = frm.ui.ctlRVEdit->document()->find("opcje programu");
    // find returns a cursor that selects the match. Clearing it leaves the caret at the end of the
    // link text, without a highlighted selection.
    onLink.clearSelection();
    frm.ui.ctlRVEdit->setTextCursor(onLink);
    ui_test::SaveScreenShot(frm, folder + "help-main-edit.png");
}

void ShootTopicDialog(helpdesk::TdmMain& dm, helpdesk::TfrmMain& frm, const QString& folder) {
    helpdesk::TfrmTopicDlg topic(dm.dbMain, *frm.ui.ctlRVEdit->document());
    // InitDialog in edit mode puts the topic table into edit, which the Cancel at the end drops
    // again.
    topic.InitDialog(foundation::ui::daEdit, *frm.tblTopic(), QVariant());
    ui_test::SaveScreenShot(topic, folder + "help-topic.png");
    topic.Form().Pages->setCurrentWidget(topic.Form().tsLinkTopics);
    ui_test::SaveScreenShot(topic, folder + "help-topic-links.png");
    topic.Form().Pages->setCurrentWidget(topic.Form().tsDevComment);
    ui_test::SaveScreenShot(topic, folder + "help-topic-comment.png");
    topic.Form().Pages->setCurrentWidget(topic.Form().tsKeywords);
    // A keyword typed anew shows green.
    QTableWidget& typed = *topic.fraTopicKeywords().Form().grdKeywords;
    // The last row is the blank one for a new keyword.
    typed.item(typed.rowCount() - 1, 0)->setText("rodzic");
    ui_test::SaveScreenShot(topic, folder + "help-topic-keywords.png");
    topic.hide();
    // The topic table is left out of edit, so the next dialog starts from browse.
    frm.tblTopic()->Cancel();
}

void ShootCommentAndLink(helpdesk::TdmMain& dm, helpdesk::TfrmMain& frm, const QString& folder) {
    helpdesk::TfrmCommentDlg comment;
    // Same pattern as the topic dialog: InitDialog starts an edit of the topic table and Cancel
    // drops it.
    comment.InitDialog(foundation::ui::daEdit, *frm.tblTopic(), QVariant());
    ui_test::SaveScreenShot(comment, folder + "help-comment.png");
    comment.hide();
    frm.tblTopic()->Cancel();

    helpdesk::TfrmLink link(dm.dbMain, "opcje programu");
    ui_test::SaveScreenShot(link, folder + "help-link.png");
    link.DropDownTarget();
    // Picks the second child of the first top-level item of the opened target tree.
    link.TargetTree().setCurrentItem(link.TargetTree().topLevelItem(0)->child(1));
    ui_test::SaveScreenShot(link.TargetTree(), folder + "help-link-target.png");
    link.hide();
}

void ShootDeleteSpellAndFind(helpdesk::TdmMain& dm, helpdesk::TfrmMain& frm,
                             const QString& folder) {
    helpdesk::TfrmDeleteTopicDlg remove(dm.dbMain);
    // The topic number is set before CanShow is called and the picture is taken.
    remove.FParams = QVariant(4);
    remove.CanShow();
    ui_test::SaveScreenShot(remove, folder + "help-delete-topic.png");
    remove.hide();

    // Skipped when no spell checker is available, so the other pictures are still made.
    if (helpdesk::TSpellChecker* checker = frm.SpellChecker()) {
        helpdesk::TfrmSpellCheck spell(*frm.ui.ctlRVEdit, *checker, &frm);
        spell.NextWord();
        ui_test::SaveScreenShot(spell, folder + "help-spell-check.png");
        spell.hide();
    }
    // The search text is typed first, so the picture shows a filled find dialog.
    frm.FindDialog()->ui.edtFindText->setText("hasło");
    ui_test::SaveScreenShot(*frm.FindDialog(), folder + "help-find.png");
    frm.FindDialog()->hide();
}

} // namespace

// Called by scrollbinder_screens.
void EditWindows(const QString& folder) {
    // The fixture and forms variant are made first, and the variant is unset only after every
    // window is gone.
    helpdesk_test::HelpFixture fx;
    helpdesk::THelpFormsVariant variant(fx.AppInfo());
    foundation::ui::SetStdFormsVariant(&variant);
    helpdesk::CommandLine line;
    line.DatabaseFile = MakeEditFile(fx);
    // A developer start, which these pictures of the edit layout need.
    line.Developer = true;
    helpdesk::TdmMain dm(line, helpdesk_test::kPassword);
    // Keywords are added before the main window is built, so its dialogs find them.
    dm.dbMain.AddTopicKeywords(2, {"hasło", "logowanie"});
    dm.dbMain.AddTopicKeywords(3, {"opcje", "proxy"});
    {
        helpdesk::TfrmMain frm(dm);
        ShootMainWindow(frm, folder);
        ShootTopicDialog(dm, frm, folder);
        ShootCommentAndLink(dm, frm, folder);
        ShootDeleteSpellAndFind(dm, frm, folder);
    }
    foundation::ui::SetStdFormsVariant(nullptr);
}

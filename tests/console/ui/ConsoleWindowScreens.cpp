// Pictures of the console's login, unlock-code, about, feedback and
// category block windows for docs/screens.
//   console_window_screens <folder>
#include "console/core/ui/TdmMain.h"
#include "console/ui/TfrmAboutProgram.h"
#include "console/ui/TfrmForgotPass.h"
#include "console/ui/TfrmKSBlockURL.h"
#include "console/ui/TfrmLoginDlg.h"
#include "console/ui/TfrmSendErrorMail.h"
#include "tests/common/FixturePassword.h"
#include "tests/foundation/ui/ScreenShot.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>
#include <iostream>

namespace {

// Appends one parent row whose stored password is the fixture hash of the same text that is later
// typed into the login window's password edit, so the login picture shows a parent whose password
// matches.
void AddParent(platform::db::Database& Database) {
    platform::db::Table user(Database, "user", platform::db::Access::ReadWrite);
    user.Append();
    user.FieldByName("name").SetAsString("Mama");
    user.FieldByName("password").SetAsString(testing_support::FixturePasswordHash("tajne"));
    user.FieldByName("parent").SetAsBoolean(true);
    user.Post();
}

} // namespace

int main(int argc, char** argv) {
    // An empty folder ends the program with status 2 before any window or database is made.
    const QString folder = ui_test::ScreensFolder(argc, argv);
    if (folder.isEmpty())
        return 2;
    db_test::DbSandbox sandbox;
    QApplication app(argc, argv);
    // The sandbox has no installation: the data module's steps that need
    // one fail quietly, its look and message box stay.
    console::TdmMain dmMain({}, [](std::exception_ptr) {});
    // The database is opened after the data module exists, and the parent row is added before the
    // login dialog is built on it.
    auto database = sandbox.Open();
    AddParent(*database);

    // The login callback does nothing because the picture is taken before anyone logs in; the
    // third argument returns the same fixed key string on every call.
    console::TfrmLoginDlg login(
        *database, [](const console::TUser&) {},
        [] { return std::string("K7Q2M9X4B1Z8R5T3W6Y0P2L4N8C1V5D7"); });
    login.findChild<QLineEdit*>(QStringLiteral("edPassword"))->setText(QStringLiteral("tajne"));
    ui_test::SaveScreenShot(login, folder + QStringLiteral("console-login.png"));

    console::TfrmForgotPass forgot;
    forgot.FParams = QStringLiteral("7a05621f790c6e19750963"); // an unlock code
    // FParams is set before CanShow is called, so that call sees the unlock code when it prepares
    // the window.
    forgot.CanShow();
    ui_test::SaveScreenShot(forgot, folder + QStringLiteral("console-forgot-password.png"));

    console::TfrmAboutProgram about;
    ui_test::SaveScreenShot(about, folder + QStringLiteral("console-about.png"));

    console::TfrmSendErrorMail feedback(sandbox.DbDir());
    feedback.findChild<QLineEdit*>(QStringLiteral("tbSubject"))
        ->setText(QString::fromUtf8("Pytanie o godziny"));
    feedback.findChild<QPlainTextEdit*>(QStringLiteral("memLetter"))
        ->setPlainText(QString::fromUtf8("Czy można ustawić inne godziny w weekend?"));
    ui_test::SaveScreenShot(feedback, folder + QStringLiteral("console-feedback.png"));

    platform::db::Table userurl(*database, "userurl", platform::db::Access::ReadWrite);
    // Each pass builds a fresh window: the first shows the block variant, the second the unblock
    // variant with its own address edit.
    for (bool unblock : {false, true}) {
        console::TfrmKSBlockURL block;
        block.Init(userurl, QString(), unblock, true);
        block.show();
        auto* typed = block.findChild<QLineEdit*>(unblock ? QStringLiteral("edtTypedURLUnBlock")
                                                          : QStringLiteral("edtTypedURLBlock"));
        typed->setText(QStringLiteral("www.example.pl/gry/"));
        // The change handler is also called directly with the typed address, so whatever the
        // window derives from it is in place before the picture is saved.
        block.edtTypedURLBlockChange(typed->text());
        ui_test::SaveScreenShot(block,
                                folder + (unblock ? QStringLiteral("console-category-unblock.png")
                                                  : QStringLiteral("console-category-block.png")));
    }
    // Every window is a local and is destroyed when main returns.
    return 0;
}

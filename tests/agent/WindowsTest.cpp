// The agent's windows offscreen: the tray menu and the login dialog.
#include "agent/DataModule.h"
#include "agent/FrmLogin.h"
#include "agent/FrmMain.h"
#include "foundation/core/LoginThrottle.h"
#include "foundation/core/SharedBlock.h"
#include "platform/registry/RegistryKey.h"
#include "tests/agent/AgentInstallation.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>

namespace {

using agent_testing::AgentInstallation;

// Each test gets its own installation; the forms are built directly in the test process, not
// through a running agent.
class WindowsTest : public ::testing::Test {
protected:
    AgentInstallation install;
};

// Collects the texts of the actions between the mmiLogin action and the mmiUserEnd marker, which
// is where the user entries sit in the tray menu.
QStringList UserItems(QMenu* menu) {
    QStringList names;
    bool inUsers = false;
    for (QAction* action : menu->actions()) {
        if (action->objectName() == "mmiUserEnd")
            break;
        if (inUsers)
            names << action->text();
        // The flag turns on only after the login action itself has been passed, so that action is
        // never collected.
        if (action->objectName() == "mmiLogin")
            inUsers = true;
    }
    return names;
}

TEST_F(WindowsTest, UserMenuPutsParentsFirstTheLaterAbove) {
    install.AddUser({.name = "Ania", .password = "a"});
    install.AddUser({.name = "Mama", .password = "m", .parent = true});
    install.AddUser({.name = "Bartek", .password = ""});
    install.AddUser({.name = "Tata", .password = "t", .parent = true});
    // The data module reads the installation's database; the form builds its tray menu from it
    // during construction.
    agent::TdmMain dm(install.InstallDir());
    agent::TfrmMain form(dm, true);

    // Parents come first, with the later-added parent above, and children follow, here in the
    // order they were added.
    EXPECT_EQ(UserItems(form.TrayMenu()), (QStringList{"Tata", "Mama", "Ania", "Bartek"}));
    // Rebuilding must drop the old user items before adding new ones, or each name would appear
    // twice.
    form.BuildUserMenu();
    EXPECT_EQ(UserItems(form.TrayMenu()), (QStringList{"Tata", "Mama", "Ania", "Bartek"}))
        << "a rebuild replaces the items";
    // Only named actions are kept, so the user entries, which the expected list leaves out, drop
    // away.
    QStringList order;
    for (QAction* action : form.TrayMenu()->actions())
        if (!action->objectName().isEmpty())
            order << action->objectName();
    EXPECT_EQ(order,
              (QStringList{"mmiLogin", "mmiUserEnd", "mmiLogout", "mmiLaunchVigilor", "mmiBlockURL",
                           "mmiUnBlockURL", "mmiHelp", "mmiWord", "mmiClose"}));
}

// Grabs the rendered menu and samples pixels inside the left margin, near its top and bottom
// edges.
TEST_F(WindowsTest, TrayMenuMarginRunsFromYellowToRed) {
    install.AddUser({.name = "Ania", .password = "a"});
    agent::TdmMain dm(install.InstallDir());
    agent::TfrmMain form(dm, true);
    QMenu* menu = form.TrayMenu();
    menu->adjustSize();
    QImage image = menu->grab().toImage();
    // The sampled column x = 1 lies inside the margin, and the margin must be wider than a few
    // pixels.
    ASSERT_GT(form.MarginWidth(), 10);
    QColor top = image.pixelColor(1, 3);
    QColor bottom = image.pixelColor(1, image.height() - 3);
    EXPECT_GT(top.red(), 200);
    EXPECT_GT(top.green(), 150) << "yellow at the top";
    EXPECT_GT(bottom.red(), 200);
    EXPECT_LT(bottom.green(), 80) << "red at the bottom";
    QAction* first = menu->actions().first();
    // The first action starts at or after the margin's right edge, so the gradient is not painted
    // under the items.
    EXPECT_GE(menu->actionGeometry(first).left(), form.MarginWidth()) << "items stand right of it";
}

// Finds a tray action by its text, or returns nullptr when no action carries that text.
QAction* UserItem(agent::TfrmMain& form, const QString& name) {
    for (QAction* action : form.TrayMenu()->actions())
        if (action->text() == name)
            return action;
    return nullptr;
}

// Neither user has a password, yet the child is the one logged in automatically.
TEST_F(WindowsTest, AutomaticLoginTakesTheChildWithoutPasswordAndChecksItsItem) {
    install.AddUser({.name = "Mama", .password = "", .parent = true});
    int child = install.AddUser({.name = "Bartek", .password = ""});
    agent::TdmMain dm(install.InstallDir());
    // Built with false as the second argument, unlike the other tests, and the shared block names
    // the child as soon as construction ends.
    agent::TfrmMain form(dm, false);

    EXPECT_EQ(foundation::Shared()->FUserId, child);
    QAction* item = UserItem(form, "Bartek");
    ASSERT_NE(item, nullptr) << "no menu item for the logged-in child";
    EXPECT_TRUE(item->isChecked());
    // Logout is offered while someone is logged in; blocking an address is not offered to a child.
    EXPECT_TRUE(form.findChild<QAction*>("mmiLogout")->isEnabled());
    EXPECT_FALSE(form.findChild<QAction*>("mmiBlockURL")->isEnabled());
}

// No timer answers a dialog here, so if the click opened a modal dialog the test would hang; a
// parent's switch must go straight through.
TEST_F(WindowsTest, ParentSwitchesToAChildWithoutTheDialog) {
    int parent = install.AddUser({.name = "Mama", .password = "m", .parent = true});
    int child = install.AddUser({.name = "Ania", .password = "kot"});
    agent::TdmMain dm(install.InstallDir());
    agent::TfrmMain form(dm, true);
    // Makes the parent the current user before the click.
    ASSERT_TRUE(dm.LoadUserProfileByID(parent));
    form.UserMenuItemClick(UserItem(form, "Ania"));
    EXPECT_EQ(foundation::Shared()->FUserId, child);
    EXPECT_TRUE(UserItem(form, "Ania")->isChecked());
    EXPECT_FALSE(UserItem(form, "Mama")->isChecked());
}

// The click blocks in the dialog's modal loop, so the answer is queued beforehand with a zero
// timer that fires once that loop runs.
TEST_F(WindowsTest, ChildSwitchingToAnotherOpensTheDialogWithItPreselected) {
    install.AddUser({.name = "Ania", .password = "kot"});
    int bartek = install.AddUser({.name = "Bartek", .password = ""});
    install.AddUser({.name = "Celina", .password = "c"});
    agent::TdmMain dm(install.InstallDir());
    agent::TfrmMain form(dm, true);
    ASSERT_TRUE(dm.LoadUserProfileByID(bartek));

    QString preselected;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A failure here leaves only the lambda; the click still waits for the dialog.
        ASSERT_NE(dialog, nullptr);
        preselected = dialog->findChild<QComboBox*>("cbUserName")->currentText();
        // Types the chosen user's password and presses Return to accept.
        QTest::keyClicks(dialog->findChild<QLineEdit*>("edtPassword"), "c");
        QTest::keyClick(dialog->findChild<QLineEdit*>("edtPassword"), Qt::Key_Return);
    });
    form.UserMenuItemClick(UserItem(form, "Celina"));
    // The dialog opens with the clicked user chosen, not the current one.
    EXPECT_EQ(preselected, "Celina");
    EXPECT_EQ(foundation::Shared()->FUserName.Get(), "Celina");
}

TEST_F(WindowsTest, LogoutResetsTheBlockAndKeepsTheAgentReachable) {
    int child = install.AddUser({.name = "Ania", .password = ""});
    agent::TdmMain dm(install.InstallDir());
    agent::TfrmMain form(dm, true);
    // With no user loaded, the hint shows the no-user text.
    EXPECT_EQ(form.TrayHint(), QString::fromUtf8("Vigilor - brak aktywnego użytkownka"));
    ASSERT_TRUE(dm.LoadUserProfileByID(child));
    // Loading a profile does not refresh the tray by itself; UpdateTrayState updates the hint.
    form.UpdateTrayState();
    EXPECT_EQ(form.TrayHint(), "Vigilor - Ania");

    form.findChild<QAction*>("mmiLogout")->trigger();
    const foundation::SharedBlock& block = *foundation::Shared();
    // Logout sets the user id to -1 but leaves the form's window handle in the shared block, so
    // the agent can still be reached.
    EXPECT_EQ(block.FUserId, -1);
    EXPECT_EQ(block.FAgentWnd, form.Handle());
    EXPECT_FALSE(form.findChild<QAction*>("mmiLogout")->isEnabled());
    EXPECT_FALSE(UserItem(form, "Ania")->isChecked());
    EXPECT_EQ(form.TrayHint(), QString::fromUtf8("Vigilor - brak aktywnego użytkownka"));
}

// Each test gets one parent and one child with passwords, plus a read-only user table for the
// dialog to read.
class LoginDialogTest : public WindowsTest {
protected:
    void SetUp() override {
        install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
        childId = install.AddUser({.name = "Ania", .password = "kot"});
        database = install.OpenDatabase();
        users = std::make_unique<platform::db::Table>(*database, "user",
                                                      platform::db::Access::ReadOnly);
    }

    int childId = 0;
    // Counts or records the callback's calls; each test reads it to see whether the dialog
    // accepted a login.
    int loaded = 0;
    std::unique_ptr<platform::db::Database> database;
    // Dialogs take the table by reference, so it must outlive every dialog in the test.
    std::unique_ptr<platform::db::Table> users;
};

TEST_F(LoginDialogTest, WrongPasswordIsRefusedWithAMessage) {
    // The callback counts its calls and always reports success, so loaded tells how many times a
    // password was accepted.
    agent::TfrmLogin dialog(*users, [&] { return ++loaded > 0; });
    dialog.SelectUser(childId);
    dialog.show();
    auto* password = dialog.findChild<QLineEdit*>("edtPassword");
    QTest::keyClicks(password, "pies");
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);

    // A refused password keeps the dialog open, shows the wrong-password label and clears the
    // field for the next try.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(dialog.findChild<QLabel*>("lblWrongPassword")->isVisible());
    EXPECT_TRUE(password->text().isEmpty());
}

TEST_F(LoginDialogTest, RightPasswordLogsTheChosenUserIn) {
    agent::TfrmLogin dialog(*users, [&] {
        // Reads the user id from the table's current row, so the dialog must have moved the table
        // to the chosen user before calling back.
        loaded = users->FieldByName("id_user").AsInteger();
        return true;
    });
    dialog.SelectUser(childId);
    dialog.show();
    QTest::keyClicks(dialog.findChild<QLineEdit*>("edtPassword"), "kot");
    QTest::keyClick(dialog.findChild<QLineEdit*>("edtPassword"), Qt::Key_Return);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(loaded, childId);
}

TEST_F(LoginDialogTest, FirstUserIsPreselectedAndAnotherPasswordDoesNotOpenIt) {
    agent::TfrmLogin dialog(*users, [&] { return ++loaded > 0; });
    // -1 names no user, and the first user in the table, here the parent, is preselected.
    dialog.SelectUser(-1);
    dialog.show();
    QTest::keyClicks(dialog.findChild<QLineEdit*>("edtPassword"), "kot");
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    EXPECT_EQ(loaded, 0) << "Ania's password does not open Mama's account";
    // The refusal cleared the field, so these keys form the whole password.
    QTest::keyClicks(dialog.findChild<QLineEdit*>("edtPassword"), "sekret");
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A child at the agent's dialog may pick a parent and guess: past three
// failures the next try waits, whatever password it brings, in this dialog as
// in a new one, and the console's parent login waits with it (one count for
// the installation). Once the wait is over the right password opens and the
// count starts again.
TEST_F(LoginDialogTest, FailedTriesAreSlowedAndANewDialogDoesNotResetThem) {
    // The text the label shows after each plain refusal.
    const QString wrong = QString::fromUtf8("Nieprawidłowe hasło. Wpisz je ponownie.");
    auto tryPassword = [](agent::TfrmLogin& dialog, const char* password) {
        auto* edit = dialog.findChild<QLineEdit*>("edtPassword");
        // Clearing first makes each guess stand alone, whatever the dialog did to the field.
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(password));
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        // Returns the label's text, which tells a refusal from a wait.
        return dialog.findChild<QLabel*>("lblWrongPassword")->text();
    };
    agent::TfrmLogin first(*users, [&] { return ++loaded > 0; });
    first.SelectUser(-1);
    first.show();
    // Three failures, each answered with the plain refusal.
    for (const char* guess : {"haslo", "mama1", "12345"})
        EXPECT_EQ(tryPassword(first, guess), wrong) << guess;

    // A new dialog shares the count, since the count is kept for the installation rather than in
    // the dialog.
    agent::TfrmLogin second(*users, [&] { return ++loaded > 0; });
    second.SelectUser(-1);
    second.show();
    // The fourth try, though correct, gets the wait message with 15 seconds.
    EXPECT_EQ(tryPassword(second, "sekret"),
              QString::fromUtf8(foundation::kLoginThrottleText).arg(15));
    EXPECT_EQ(loaded, 0) << "the right password waits too";
    EXPECT_TRUE(second.isVisible());
    EXPECT_GT(foundation::SecondsBeforeNextLogin(std::time(nullptr)), 0)
        << "the console's login waits as well";

    // Moves the last failure 15 seconds into the past, the wait the message gave, instead of
    // sleeping through it.
    platform::RegistryKey::Open(platform::Hive::LocalMachine, foundation::kLoginThrottleKey,
                                platform::Access::ReadWrite, false)
        .WriteString("LastFailure", std::to_string(std::time(nullptr) - 15));
    tryPassword(second, "sekret");
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(second.result(), QDialog::Accepted);
    // Success restarts the count, so no wait is left.
    EXPECT_EQ(foundation::SecondsBeforeNextLogin(std::time(nullptr)), 0);
}

} // namespace

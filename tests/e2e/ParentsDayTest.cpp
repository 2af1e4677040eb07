// The parent's day with the real console windows, the real database and the
// real agent: a fresh installation, the welcome form, the advanced interface
// and the wizard with two children, the main window's tabs, the options
// (lists, proxy, a new password) and the close; then each child's filtered
// curl obeys exactly what the parent chose.
#include "console/core/ParentLogin.h"
#include "console/core/ui/TdmMain.h"
#include "console/ui/TfrmMain.h"
#include "console/ui/TfrmOptions.h"
#include "console/ui/TfrmSettingsWizard.h"
#include "console/ui/TfrmWelcomingForm.h"
#include "console/ui/TfrmWizardQuestion.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/core/Settings.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/TQMThemeTabControl.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/foundation/ui/ChildWidget.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/netlayer/support/LoopbackServer.h"
#include "ui_TfrmMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace pages = e2e::pages;

using e2e::ProtectedInstallation;
using e2e::pages::kGamesHost;
using netlayer_test::LoopbackServer;
using ui_test::Child;

void Type(QWidget& Window, const char* Name, const std::string& Text) {
    auto* edit = Child<QLineEdit>(Window, Name);
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(Text));
}
void Choose(QWidget& Window, const char* Name, const char* Item) {
    auto* box = Child<QComboBox>(Window, Name);
    const int index = box->findText(QString::fromLatin1(Item));
    ASSERT_GE(index, 0) << Name << " offers " << Item;
    box->setCurrentIndex(index);
}
void Click(QWidget& Window, const char* Name) {
    Child<QAbstractButton>(Window, Name)->click();
}

// The wizard's pages for Ala (no violence category, 8:00 to 20:00 with the
// longest times, .exe blocked) and Ola (all categories, no time limits, .exe
// allowed, documents blocked), no automatic updates.
void SetUpTwoChildren(console::TfrmSettingsWizard& Wizard) {
    Click(Wizard, "TeThemeSpinButton1Up");
    Wizard.btnNastepna->click();
    Type(Wizard, "tbName1", "Ala");
    Type(Wizard, "tbPass1", "kotek");
    Type(Wizard, "tbName2", "Ola");
    Type(Wizard, "tbPass2", "piesek");
    Wizard.btnNastepna->click();
    Click(Wizard, "chbRestrViolence");
    Wizard.btnNastepna->click();
    EXPECT_TRUE(Child<QCheckBox>(Wizard, "chbBlockExeFiles")->isChecked());
    Wizard.btnNastepna->click();
    Click(Wizard, "chbEnabled");
    Choose(Wizard, "cmbTimeBegin", "8:00");
    Choose(Wizard, "cmbTimeEnd", "20:00");
    for (const char* longest : {"cmbDayTime", "cmbWeekTime"}) {
        auto* box = Child<QComboBox>(Wizard, longest);
        box->setCurrentIndex(box->count() - 1);
    }
    Wizard.btnNastepna->click();
    Wizard.btnNastepna->click(); // Ola's categories as they are
    Click(Wizard, "chbBlockExeFiles");
    Click(Wizard, "chbBlockDocFiles");
    // No automatic updates: the agent would start the updater at the first
    // logged visit.
    for (int step = 0; step < 10 && Wizard.GetPageIndex() != console::wpUpdate; ++step)
        Wizard.btnNastepna->click();
    Click(Wizard, "chbNoAutoUpgrade");
    for (int step = 0; step < 10 && Wizard.GetPageIndex() != console::wpEnd; ++step)
        Wizard.btnNastepna->click();
    EXPECT_EQ(Wizard.GetPageIndex(), console::wpEnd);
    Wizard.btnStart->click();
}

// libfaketime sets a child's program's clock to Hour today, so the hours the
// parent chose decide whatever the time the test runs at.
std::vector<std::pair<std::string, std::string>> ClockAt(int Hour) {
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    today.tm_hour = Hour;
    today.tm_min = 0;
    today.tm_sec = 0;
    char start[32];
    std::strftime(start, sizeof start, "@%Y-%m-%d %H:%M:%S", &today);
    return {{"LD_PRELOAD", FAKETIME_LIBRARY},
            {"FAKETIME", start},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
}

class ParentsDay : public ::testing::Test {
protected:
    // A fresh installation: no user at all. The agent starts with nobody and
    // opens the console for the first parent account; the test ends that
    // console and plays it in this process.
    void SetUp() override {
        installation_.OpenDatabase()->ExecSQL("DELETE FROM user");
        installation_.StartAgent();
        agentOpenedTheConsole_ = installation_.EndAgentsConsole();
    }

    int UserId(const std::string& Name) {
        return static_cast<int>(
            installation_
                .Query("SELECT id_user FROM user WHERE name = ?", {platform::db::Value(Name)})
                .rows.at(0)
                .at(0)
                .Integer());
    }
    std::string Url(const std::string& Target) {
        return "http://127.0.0.1:" + std::to_string(server_.Port()) + Target;
    }
    // curl as the logged-in child, its clock at Hour.
    std::string Fetch(const std::string& Target, const std::string& Host = pages::kSchoolHost,
                      int Hour = 12) {
        auto run = installation_.FetchAsChild(Url(Target), Host, ClockAt(Hour));
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run.output;
    }
    std::string Page(const std::string& File, const std::string& Child) {
        return installation_.ExpectedPage(File, false, Child);
    }
    // The agent logs the child in as the console does for a child the parent
    // picks (acSetUser from root); the session's block, the one the child's
    // filter reads, then holds the child.
    void LogInAtTheAgent(int Child) {
        installation_.Send(foundation::acSetUser, Child);
        ASSERT_TRUE(testing_support::WaitUntil(
            [&] { return installation_.SessionBlock().FUserId == Child; },
            std::chrono::seconds(60)));
    }

    ProtectedInstallation installation_{{.startAgent = false}};
    bool agentOpenedTheConsole_ = false;
    LoopbackServer server_{
        {{"/strona.html", pages::ClosedAnswer("text/html", pages::kLessonPage)},
         {"/", pages::ClosedAnswer("text/html", pages::kLessonPage)},
         {"/pliki/gra.exe", pages::ClosedAnswer("application/octet-stream", pages::kProgram)},
         {"/pliki/referat.doc", pages::ClosedAnswer("application/msword", pages::kProgram)},
         {"/artykul.html", pages::ClosedAnswer("text/html", pages::kArticle)}}};
};

TEST_F(ParentsDay, FromAFreshInstallationToWhatEachChildMeets) {
    EXPECT_TRUE(agentOpenedTheConsole_) << "the agent opens the console on a fresh installation";
    auto dm = std::make_unique<console::TdmMain>(installation_.InstallDir());
    console::TMainWindowActions windows;
    windows.ShowWelcomeForm = &console::ShowWelcomeForm;
    windows.ShowSettingsWizard = [] { return console::ShowSettingsWizard(); };
    windows.ShowWizardQuestion = &console::AskWizardQuestion;
    windows.ShowOptionsDialog = [](int Page) { console::ShowOptionsDialog(Page != 0); };
    auto window = std::make_unique<console::TfrmMain>(windows);

    // Welcome → advanced interface → the wizard's help, Yes → two children.
    bool wizardShown = false;
    ui_test::AnswerNextModal([&](QWidget& Welcome) {
        Type(Welcome, "edtName", "Mama");
        Type(Welcome, "edtPasswd1", "tajne");
        Type(Welcome, "edtPasswd2", "tajne");
        ui_test::AnswerNextModal([&](QWidget& Choice) {
            ui_test::AnswerNextModal([&](QWidget& Question) {
                ui_test::AnswerNextModal([&](QWidget& Wizard) {
                    wizardShown = true;
                    SetUpTwoChildren(dynamic_cast<console::TfrmSettingsWizard&>(Wizard));
                });
                Click(Question, "btnGoToWizard");
            });
            Click(Choice, "btnWithoutWizard");
        });
        Click(Welcome, "btnOk");
    });
    ASSERT_TRUE(window->FormShow());
    ASSERT_TRUE(wizardShown);
    const int mama = UserId("Mama");
    const int ala = UserId("Ala");
    const int ola = UserId("Ola");
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return installation_.SessionBlock().FUserId == mama; }, std::chrono::seconds(60)))
        << "the parent is the agent's user while the console is open";

    auto* tabs = window->findChild<foundation::ui::TQMThemeTabControl*>("ChildrentTabControl");
    ASSERT_NE(tabs, nullptr);
    QStringList names;
    for (int tab = 0; tab < tabs->count(); ++tab)
        names << tabs->tabText(tab);
    EXPECT_TRUE(names.contains("Ala") && names.contains("Ola")) << names.join('|').toStdString();

    // Options: a blocked and an allowed address, the proxy, a new password.
    ui_test::AnswerNextModal([](QWidget& Options) {
        ui_test::AnswerNextModal([](QWidget& Block) {
            Type(Block, "edtTypedURLBlock", kGamesHost);
            Click(Block, "btnOk");
        });
        Click(Options, "btnAddNotAllowedUrl");
        ui_test::AnswerNextModal([](QWidget& Allow) {
            Type(Allow, "edtTypedURLUnBlock", pages::kBlockedHost);
            Click(Allow, "btnOk");
        });
        Click(Options, "btnAddAllowedUrl");
        Click(Options, "chbProxyEnabled");
        Type(Options, "tbServer", "127.0.0.1");
        Type(Options, "tbPort", "3128");
        Type(Options, "tbPass1", "nowehaslo");
        Type(Options, "tbPass2", "nowehaslo");
        ui_test::AnswerNextModal([](QWidget& Changed) { Changed.close(); });
        Click(Options, "btnChangePassword");
        Click(Options, "TeThemeButton1");
    });
    window->Form().miOptions->trigger();

    // The data module stays: it keeps the shared block mapped here.
    window->close();
    window.reset();

    // The agent has its user back: nobody, as before the console (both
    // children need their passwords), and never the parent. The close posts
    // its acSetUser: a child logged in before it lands would be logged out
    // again, and the child's next request would wait on the agent's login
    // dialog.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            const foundation::SharedBlock block = installation_.SessionBlock();
            return block.FUserId == -1 && !block.FIsParent;
        },
        std::chrono::seconds(60)))
        << installation_.SessionBlock().FUserId;
    foundation::TSettings settings(installation_.InstallDir() + foundation::kSettingsFileName);
    settings.Load();
    EXPECT_FALSE(settings.Record.FSimpleInterface);
    EXPECT_TRUE(settings.Record.FProxy.FEnabled);
    EXPECT_EQ(settings.Record.FProxy.FServer.Get(), "127.0.0.1");
    EXPECT_EQ(settings.Record.FProxy.FPort, 3128);
    auto users = installation_.Query(
        "SELECT name, password, contentrestr, exeblocking, docblocking, timerestrictions, "
        "timebegin, timeend FROM user ORDER BY id_user");
    ASSERT_EQ(users.rows.size(), 3u);
    EXPECT_TRUE(foundation::VerifyPassword(users.rows[0][1].Text(), "nowehaslo"));
    EXPECT_TRUE(foundation::VerifyPassword(users.rows[1][1].Text(), "kotek"));
    EXPECT_TRUE(foundation::VerifyPassword(users.rows[2][1].Text(), "piesek"));
    EXPECT_EQ(users.rows[1][2].Text(), "PSD");
    EXPECT_EQ(users.rows[2][2].Text(), "PSVD");
    EXPECT_EQ(users.rows[1][3].Integer(), 1);
    EXPECT_EQ(users.rows[2][3].Integer(), 0);
    EXPECT_EQ(users.rows[2][4].Integer(), 1);
    EXPECT_EQ(users.rows[1][5].Integer(), 1);
    EXPECT_EQ(users.rows[1][6].Integer(), 8);
    EXPECT_EQ(users.rows[1][7].Integer(), 20);
    EXPECT_EQ(users.rows[2][5].Integer(), 0);

    // Each child as the agent logs it in, at noon and, outside Ala's hours,
    // at seven in the morning.
    struct Expected {
        std::string name;
        int id;
        bool exeBlocked;
        bool docBlocked;
        bool hoursKept;
    };
    for (const Expected& child :
         {Expected{"Ala", ala, true, false, true}, Expected{"Ola", ola, false, true, false}}) {
        SCOPED_TRACE(child.name);
        LogInAtTheAgent(child.id);
        const std::string blocked = Page("block.html", child.name);
        EXPECT_EQ(Fetch("/strona.html"), pages::kLessonPage);
        EXPECT_EQ(Fetch("/artykul.html"), blocked);
        EXPECT_EQ(Fetch("/pliki/gra.exe"), child.exeBlocked ? blocked : pages::kProgram);
        EXPECT_EQ(Fetch("/pliki/referat.doc"), child.docBlocked ? blocked : pages::kProgram);
        EXPECT_EQ(Fetch("/", kGamesHost), blocked);
        EXPECT_EQ(Fetch("/", pages::kBlockedHost), pages::kLessonPage);
        EXPECT_EQ(Fetch("/strona.html", pages::kSchoolHost, 7),
                  child.hoursKept ? Page("blocktime.html", child.name) : pages::kLessonPage);
    }
}

} // namespace

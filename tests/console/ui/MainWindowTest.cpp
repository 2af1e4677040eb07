// The console's main window offscreen on a real installation: its design,
// the login at its first showing, both interfaces and the switch between
// them, the download switches, the skins, the menus' outside programs
// (updater, browser) through stand-ins, the seams of the windows it opens,
// and a close with the real agent.
#include "console/core/ChildInfo.h"
#include "console/core/ConsoleLogin.h"
#include "console/core/ConsoleSession.h"
#include "console/core/ProgramMenu.h"
#include "console/core/RepairDatabase.h"
#include "console/core/SimpleInterface.h"
#include "console/core/ui/TdmMain.h"
#include "console/core/ui/TfrmUrlList.h"
#include "console/ui/TfrmLoginDlg.h"
#include "console/ui/TfrmMain.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "foundation/ui/TQShowExceptDlg.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/FileText.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/WaitUntil.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/platform/db/DbTestSupport.h"
#include "ui_TfrmMain.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace console {
namespace {

using agent_testing::AgentInstallation;
using platform::db::Access;
using platform::db::Table;

// The text of the next message box; answers it with the button of that
// caption ("&Tak", "&Nie", "OK").
void AnswerBox(QString& Text, const QString& Button) {
    // The handler runs on the next modal box, so it is registered before the trigger that opens
    // it. Labels are read before any click, so the text is kept even if the click closes the box.
    // Button is copied into the lambda, but Text is held by reference and must outlive the box.
    ui_test::AnswerNextModal([&Text, Button](QWidget& Box) {
        for (QLabel* label : Box.findChildren<QLabel*>())
            Text += label->text();
        // Every button whose text equals the caption exactly, accelerator ampersand included, is
        // clicked; a caption that matches no button clicks nothing.
        for (QPushButton* button : Box.findChildren<QPushButton*>())
            if (button->text() == Button)
                button->click();
    });
}

// Records each topic the window asks for instead of showing help, so a test can compare the topics
// in the order they were asked.
class THelpRecorder : public THelpTopicClient {
public:
    // The first argument is ignored; only the topic string is kept.
    void ShowTopicByStr(const QString&, const QString& Topic) override { Topics << Topic; }
    QStringList Topics;
};

// An installation (the agent's, not started) with a parent "Mama" and the
// console's data module on it; a parent at the agent unless a test says
// otherwise, so the window shows without a login.
class MainWindow : public testing::Test {
protected:
    // The parent account exists before the data module is built, so the module opens an
    // installation that already has a user. The assertion checks that building it reported no
    // failure. The connection is opened last so tests can seed tables directly.
    void SetUp() override {
        parent = install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
        // Each failure the module reports is appended here rather than thrown, so a test can count
        // them (the no-database test expects exactly one).
        dm = std::make_unique<TdmMain>(install.InstallDir(), [this](std::exception_ptr Failure) {
            failures.push_back(Failure);
        });
        ASSERT_TRUE(failures.empty());
        // The module keeps the recorder's address; help is declared before dm, so it is destroyed
        // after it and the pointer stays valid for dm's whole life.
        dm->Scrollbinder = &help;
        // With FIsParent set in the shared block, FormShow treats the agent's user as a parent and
        // skips the console's own login.
        install.Block().FIsParent = true;
        database = install.OpenDatabase();
    }

    // A child's password is its name plus "1", so "Ola" gets "Ola1". By default a child has exe
    // blocking off and document blocking on, and the call returns the id the installation gives
    // it.
    int AddChild(const std::string& Name, bool Exe = false, bool Doc = true) {
        return install.AddUser(
            {.name = Name, .password = Name + "1", .exeblocking = Exe, .docblocking = Doc});
    }
    // Only rows with parent = 0 are counted, so the parent account is left out: with two children
    // added this returns 2.
    int ChildCount() {
        return static_cast<int>(database->Query("SELECT count(*) FROM user WHERE parent = 0")
                                    .rows.at(0)
                                    .at(0)
                                    .Integer());
    }
    // The flag is saved to the settings file, so it must be set before Shown for the new window to
    // start in that interface.
    void UseSimpleInterface(bool Simple) {
        dm->Settings->Record.FSimpleInterface = Simple;
        dm->Settings->Save();
    }
    // A separate TSettings loads the file again, so the check sees what was written to disk, not
    // the copy held in dm->Settings.
    foundation::SettingsRecord SavedSettings() const {
        foundation::TSettings saved(dm->Settings->FileName);
        saved.Load();
        return saved.Record;
    }
    // A failed FormShow is recorded by EXPECT_TRUE rather than stopping the test, and the window
    // is still returned.
    std::unique_ptr<TfrmMain> Shown(TMainWindowActions Actions = {}) {
        auto window = std::make_unique<TfrmMain>(std::move(Actions));
        EXPECT_TRUE(window->FormShow());
        return window;
    }

    // Members are destroyed in reverse order: the connection and the data module go first and the
    // installation last, so the installation's files outlive everything that uses them.
    AgentInstallation install;
    int parent = 0;
    THelpRecorder help;
    std::vector<std::exception_ptr> failures;
    std::unique_ptr<TdmMain> dm;
    std::unique_ptr<platform::db::Database> database;
};

// The window is only constructed, never shown, so only its design is checked: no login, data or
// interface choice takes part.
TEST_F(MainWindow, DesignHasTheNamesCaptionsAndMenus) {
    TfrmMain window;
    Ui::TfrmMain& form = window.Form();

    EXPECT_EQ(window.objectName(), "TfrmMain");
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Vigilor Dziecka w Internecie"));
    EXPECT_EQ(window.minimumSize(), QSize(718, 537));
    // Finding the window by the console's class and caption right after construction shows that it
    // registers these when it is built, not when it is shown.
    EXPECT_EQ(platform::ipc::FindWindow(std::string(kConsoleWindowClass),
                                        std::string(kConsoleWindowCaption)),
              window.Handle())
        << "a second console finds it";
    QStringList menus;
    for (QAction* menu : window.menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"Program", QString::fromUtf8("Skóry"), "Pomoc"}));
    // Separators are listed as "-", so the expected lists also fix where each separator sits.
    auto captions = [](QMenu* Menu) {
        QStringList items;
        for (QAction* item : Menu->actions())
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return items;
    };
    EXPECT_EQ(captions(form.miProgram),
              (QStringList{QString::fromUtf8("Czarodziej ustawień"),
                           QString::fromUtf8("Przełącz na uproszczony tryb pracy"),
                           QString::fromUtf8("Sprawdź uaktualnienia"), "Opcje",
                           QString::fromUtf8("Napraw bazę danych"), "-", "Zamknij Program"}));
    EXPECT_EQ(captions(form.miSkins),
              (QStringList{QString::fromUtf8("Pomarańczowa XP"), QString::fromUtf8("Jabłko"),
                           "Gruszka", "Metal", "KDE", "-", QString::fromUtf8("Bez skór")}));
    EXPECT_EQ(captions(form.miHelpMenu),
              (QStringList{"Pomoc dla programu \"Vigilor\"", "Strona domowa",
                           QString::fromUtf8("Wyślij zapytanie/sugestię"), "-", "O programie"}));
    EXPECT_EQ(form.Notebook->widget(0)->objectName(), "ChildList");
    EXPECT_EQ(form.Notebook->widget(1)->objectName(), "SimpleInterface");
    EXPECT_EQ(form.pcSimpleIntf->tabText(0), "Wyniki");
    EXPECT_EQ(form.pcSimpleIntf->tabText(1), "Ustawienia");
    EXPECT_EQ(form.ntbSimpleIntf->widget(0)->objectName(), "ForbidenList");
    EXPECT_EQ(form.ntbSimpleIntf->widget(1)->objectName(), "AllRight");
    EXPECT_EQ(form.labForbiden->text(),
              QString::fromUtf8("Dziecko próbowało otworzyć strony z zabronioną treścią! \n"
                                "Sprawdź jakie to za strony."));
    EXPECT_EQ(form.labAllRight->text(),
              QString::fromUtf8("Twoje dziecko nie otwierało żadnej strony z zabronioną treścią. "
                                "\n\nNie zapomnij ponownie sprawdzić wyników za kilka dni."));
    EXPECT_EQ(form.chbBlockExeFiles->text(),
              QString::fromUtf8("Zablokuj pobieranie plików wykonywalnych (exe)"));
    EXPECT_EQ(form.chbBlockDocFiles->text(),
              QString::fromUtf8("Zablokuj pobieranie dokumentów (doc, jpg, mp3, mpg itp.)"));
    EXPECT_EQ(form.btnHelp->text(), "Pomoc");
    EXPECT_EQ(form.btnCloseForm->text(), "Zamknij");
    // The visit list is looked up by object name among the window's children; a renamed object
    // makes this fail.
    EXPECT_NE(window.findChild<TfrmUrlList*>("frmLogList"), nullptr);
}

TEST_F(MainWindow, AdvancedInterfaceShowsTheChildTabs) {
    AddChild("Ola");
    UseSimpleInterface(false);
    auto window = Shown();

    EXPECT_TRUE(window->isVisible());
    // With the advanced interface saved, the notebook shows the child list page.
    EXPECT_EQ(window->Form().Notebook->currentWidget(), window->Form().ChildList);
    EXPECT_TRUE(window->Form().miSettingsWizard->isVisible());
    EXPECT_EQ(window->Form().miInterfaceSwitcher->text(),
              QString::fromUtf8("Przełącz na uproszczony tryb pracy"));
    // Set because the block's FIsParent was true when the window was shown.
    EXPECT_TRUE(dm->App->FParentByAgent);
}

TEST_F(MainWindow, SimpleInterfaceShowsAllRightUntilAnUncheckedForbiddenVisit) {
    const int ola = AddChild("Ola");
    {
        // The table lives in its own block, so it is closed before the window reads the log.
        Table sitelog(*database, "sitelog", Access::ReadWrite);
        db_test::AddVisit(sitelog, ola, foundation::Today(), "http://szkola.pl/", "", false);
        // According to the assertion's message, this is a forbidden visit already seen, so
        // together with the allowed one the page stays on AllRight.
        db_test::AddVisit(sitelog, ola, foundation::Today(), "http://kasyno.example/", "P", true);
    }
    UseSimpleInterface(true);
    auto window = Shown();
    Ui::TfrmMain& form = window->Form();

    EXPECT_EQ(form.Notebook->currentWidget(), form.SimpleInterface);
    EXPECT_EQ(form.ntbSimpleIntf->currentWidget(), form.AllRight)
        << "a seen forbidden visit and an allowed one";
    EXPECT_FALSE(form.miSettingsWizard->isVisible());
    EXPECT_EQ(form.miInterfaceSwitcher->text(),
              QString::fromUtf8("Przełącz na zaawansowany tryb pracy"));
    // With exactly one child, the simple interface works on that child's id.
    EXPECT_EQ(dm->App->FSingleChildId, ola);

    {
        Table sitelog(*database, "sitelog", Access::ReadWrite);
        // A forbidden visit three days old that has not been seen; after RefreshView the page
        // switches and the list holds only this visit, not the seen one.
        db_test::AddVisit(sitelog, ola, foundation::Today() - 3, "http://gry.example/", "V", false);
    }
    window->RefreshView();
    EXPECT_EQ(form.ntbSimpleIntf->currentWidget(), form.ForbidenList);
    ASSERT_EQ(form.frmLogList->Sites().Rows.size(), 1u);
    EXPECT_EQ(form.frmLogList->Sites().Rows[0].Url, "http://gry.example/");
}

TEST_F(MainWindow, SwitchToSimpleWithThreeChildrenKeepsOneResetChild) {
    AddChild("Ola");
    const int kuba = AddChild("Kuba");
    AddChild("Ela");
    UseSimpleInterface(false);
    // These three fields stand for what a login would have stored; FAgentUserKnown must be true
    // for the name and id to be used.
    dm->App->FAgentUserKnown = true; // Kuba was at the agent at the login
    dm->App->FAgentUserName = "Kuba";
    dm->App->FAgentUserId = kuba;
    auto window = Shown();

    QString text;
    // The box is modal and would block the trigger, so its answer is registered first.
    AnswerBox(text, QStringLiteral("&Tak"));
    window->Form().miInterfaceSwitcher->trigger();

    // The box shows a hard line break as a plain new line.
    EXPECT_EQ(text, QString::fromUtf8(kSwitchToSimpleWarning).replace("\r\n", "\n"));
    EXPECT_EQ(ChildCount(), 1);
    Table user(*database, "user", Access::ReadOnly);
    // Only Kuba, the child at the agent, is left of the three children.
    ASSERT_TRUE(user.FindKey({platform::db::Value(kuba)}));
    TChildInfoRec kept;
    ReadChildInfo(user, kept);
    TChildInfoRec expected;
    // The kept child is reset to the default profile; only its id is kept, so every other field is
    // compared with the defaults.
    DefaultChildInfo(expected);
    expected.id_user = kuba;
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(SavedSettings().FSimpleInterface);
    EXPECT_EQ(window->Form().Notebook->currentWidget(), window->Form().SimpleInterface);
    EXPECT_EQ(dm->App->FSingleChildId, kuba);
    // Kuba was added with exe blocking off and document blocking on; after the reset the
    // checkboxes show on and off, the defaults' values.
    EXPECT_TRUE(window->Form().chbBlockExeFiles->isChecked()) << "the default profile's switches";
    EXPECT_FALSE(window->Form().chbBlockDocFiles->isChecked());
}

// Answering the warning with the other caption leaves both children, the saved setting and the
// page unchanged.
TEST_F(MainWindow, RefusedSwitchChangesNothing) {
    AddChild("Ola");
    AddChild("Kuba");
    UseSimpleInterface(false);
    auto window = Shown();

    QString text;
    AnswerBox(text, QStringLiteral("&Nie"));
    window->Form().miInterfaceSwitcher->trigger();

    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(ChildCount(), 2);
    EXPECT_FALSE(SavedSettings().FSimpleInterface);
    EXPECT_EQ(window->Form().Notebook->currentWidget(), window->Form().ChildList);
}

TEST_F(MainWindow, SwitchBackAsksAboutTheWizardAndDeletesNothing) {
    AddChild("Ola");
    UseSimpleInterface(true);
    // Each pass builds a new window with fresh counters: an accepted question opens the wizard
    // once, a refused one never.
    for (bool accepted : {true, false}) {
        int questions = 0, wizards = 0;
        TMainWindowActions actions;
        actions.ShowWizardQuestion = [&] {
            ++questions;
            return accepted;
        };
        actions.ShowSettingsWizard = [&] {
            ++wizards;
            // The wizard reports it was not confirmed, so nothing else should change.
            return false;
        };
        // The previous pass saved the advanced interface, so the simple one is set again before
        // each window.
        UseSimpleInterface(true);
        auto window = Shown(actions);

        window->Form().miInterfaceSwitcher->trigger();

        EXPECT_EQ(questions, 1);
        EXPECT_EQ(wizards, accepted ? 1 : 0);
        EXPECT_EQ(ChildCount(), 1);
        EXPECT_FALSE(SavedSettings().FSimpleInterface);
        EXPECT_EQ(window->Form().Notebook->currentWidget(), window->Form().ChildList);
    }
}

TEST_F(MainWindow, SettingsWizardRefreshesTheTabsWhenConfirmed) {
    AddChild("Ola");
    UseSimpleInterface(false);
    TMainWindowActions actions;
    // The wizard adds a child and confirms; the window must then rebuild its tabs, so the count
    // rises by one.
    actions.ShowSettingsWizard = [&] {
        AddChild("Nowy");
        return true;
    };
    auto window = Shown(actions);
    // The tab bar is found by its object name, spelled as the window names it.
    auto* tabs = window->findChild<QTabBar*>("ChildrentTabControl");
    ASSERT_NE(tabs, nullptr);
    const int before = tabs->count();

    window->Form().miSettingsWizard->trigger();

    EXPECT_EQ(tabs->count(), before + 1);
}

TEST_F(MainWindow, DownloadSwitchesAreWrittenToTheChild) {
    // Ola starts with exe blocking off and document blocking on, as the checkboxes show.
    const int ola = AddChild("Ola", false, true);
    UseSimpleInterface(true);
    auto window = Shown();
    Ui::TfrmMain& form = window->Form();
    EXPECT_FALSE(form.chbBlockExeFiles->isChecked());
    EXPECT_TRUE(form.chbBlockDocFiles->isChecked());

    // Each click flips one switch and writes it to the child at once, with no save step.
    form.chbBlockExeFiles->click();
    form.chbBlockDocFiles->click();

    // A new connection reads the stored row, so the check does not rely on the window's own state.
    auto reopened = install.OpenDatabase();
    Table user(*reopened, "user", Access::ReadOnly);
    ASSERT_TRUE(user.FindKey({platform::db::Value(ola)}));
    EXPECT_TRUE(user.FieldByName("exeblocking").AsBoolean());
    EXPECT_FALSE(user.FieldByName("docblocking").AsBoolean());
}

TEST_F(MainWindow, SkinIsAppliedSavedAndMarked) {
    UseSimpleInterface(false);
    auto window = Shown();
    Ui::TfrmMain& form = window->Form();

    // Metal is stored as 4 in FSkin, applied to the theme engine and carried into the notebooks'
    // palettes.
    form.miSkinMetal->trigger();

    EXPECT_EQ(SavedSettings().FSkin, 4);
    EXPECT_EQ(dm->TeThemeEngine.Theme(), foundation::TThemeClass::TTeThemeMetalLuna);
    // The skin's style sheet gives the colour, as 8-bit RGB.
    EXPECT_EQ(form.Notebook->palette().color(QPalette::Window).rgb(), dm->ThemeColor(11).rgb());
    EXPECT_EQ(form.ntbSimpleIntf->palette().color(QPalette::Window).rgb(),
              dm->ThemeColor(11).rgb());
    // Checks only the menu item that matches the saved skin.
    window->MarkCurrentSkin();
    for (QAction* item : {form.miSkinNone, form.miSkinLuna, form.miSkinLines, form.miSkinViolet,
                          form.miSkinMetal, form.miSkinKDE})
        EXPECT_EQ(item->isChecked(), item == form.miSkinMetal) << item->text().toStdString();

    // Choosing no skin stores 0 and leaves the engine plain.
    form.miSkinNone->trigger();
    EXPECT_EQ(SavedSettings().FSkin, 0);
    EXPECT_TRUE(dm->TeThemeEngine.IsPlain());
}

TEST_F(MainWindow, StoredSkinIsTheWindowsFromTheStart) {
    // Set before the window is built, so the constructor applies this skin: 2 gives the Lines
    // theme.
    dm->Settings->Record.FSkin = 2;
    TfrmMain window;
    EXPECT_EQ(dm->TeThemeEngine.Theme(), foundation::TThemeClass::TTeThemeLines);
    window.MarkCurrentSkin();
    EXPECT_TRUE(window.Form().miSkinLines->isChecked());
    // 9 matches no item, so every action in the menu, separators included, stays unchecked.
    dm->Settings->Record.FSkin = 9; // a damaged settings file
    window.MarkCurrentSkin();
    for (QAction* item : window.Form().miSkins->actions())
        EXPECT_FALSE(item->isChecked());
}

TEST_F(MainWindow, HelpItemsShowTheirTopics) {
    UseSimpleInterface(true);
    auto window = Shown();
    // The menu item asks for "idh_main" and the simple interface's button for its own topic, in
    // that order.
    window->Form().miHelp->trigger();
    window->Form().btnHelp->click();
    EXPECT_EQ(help.Topics, (QStringList{"idh_main", "idh_MainWindowSimpleInterface"}));
}

TEST_F(MainWindow, CheckUpdateStartsTheUpdaterWindow) {
    // The record file appears only once the program placed under the updater's name has run, so
    // the test polls for it; its content shows the single argument "/gui".
    const std::string record =
        testing_support::PlaceRecordingProgram(install.InstallDir() + "vigilorupdate");
    auto window = Shown();

    window->Form().miCheckUpdate->trigger();

    ASSERT_TRUE(testing_support::WaitUntil([&] { return std::filesystem::exists(record); }));
    EXPECT_EQ(testing_support::ReadFile(record), "/gui\n");
}

// A stand-in xdg-open first on PATH.
class HomeSite : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        // The bin folder sits next to the installation folder; weakly_canonical removes the "..",
        // and the optional is filled only after the base SetUp has run.
        const std::string bin = install.InstallDir() + "../bin";
        std::filesystem::create_directories(bin);
        // Placed as xdg-open and put first on PATH for the fixture's lifetime, so opening an
        // address runs it and writes the address to the record.
        record = testing_support::PlaceRecordingProgram(bin + "/xdg-open");
        path.emplace(std::filesystem::weakly_canonical(bin).string());
    }
    void SetHomePage(const std::string& Address) {
        // The home page address is read from the settings key in the local machine hive, where
        // this writes it.
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                    platform::Access::ReadWrite, true)
            .WriteString("HomePage", Address);
    }

    std::string record;
    std::optional<testing_support::ScopedPathPrefix> path;
};

TEST_F(HomeSite, OpensTheConfiguredAddressInTheBrowser) {
    SetHomePage("https://strona.example/vigilor/");
    auto window = Shown();

    window->Form().miHomeSite->trigger();

    ASSERT_TRUE(testing_support::WaitUntil([&] { return std::filesystem::exists(record); }));
    EXPECT_EQ(testing_support::ReadFile(record), "https://strona.example/vigilor/\n");
}

TEST_F(HomeSite, WithoutAnAddressNothingIsOpened) {
    SetHomePage("");
    auto window = Shown();
    // With an empty address there is nothing to open: OpenHomeSite returns false and the menu item
    // starts no program, so no record file appears.
    EXPECT_EQ(HomePageAddress(), "");
    EXPECT_FALSE(OpenHomeSite());
    window->Form().miHomeSite->trigger();
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(MainWindow, OptionsGoThroughTheirSeamOrSayTheyAreMissing) {
    std::vector<int> pages;
    TMainWindowActions actions;
    // The seam receives the page number; the Options item asks for page 0.
    actions.ShowOptionsDialog = [&](int Page) { pages.push_back(Page); };
    auto window = Shown(actions);
    window->Form().miOptions->trigger();
    EXPECT_EQ(pages, std::vector<int>{0});

    // A second window without the seam shows a message box instead.
    auto bare = Shown();
    QString text;
    AnswerBox(text, QStringLiteral("OK"));
    bare->Form().miOptions->trigger();
    EXPECT_EQ(text, QString::fromUtf8("Okno \"Opcje\" nie jest jeszcze dostępne."));
}

// A fresh installation: no parent account, nobody at the agent. The
// welcome form decides whether the console goes on.
TEST_F(MainWindow, FreshInstallationShowsTheWelcomeForm) {
    // Deleting every user, the parent included, and clearing FIsParent leaves no account and no
    // parent at the agent.
    database->ExecSQL("DELETE FROM user");
    install.Block().FIsParent = false;
    for (bool created : {false, true}) {
        int welcomes = 0;
        TMainWindowActions actions;
        actions.ShowWelcomeForm = [&] {
            ++welcomes;
            return created;
        };
        TfrmMain window(actions);
        // FormShow returns the welcome form's answer, and the window is visible only when it is
        // true.
        EXPECT_EQ(window.FormShow(), created);
        EXPECT_EQ(window.isVisible(), created);
        EXPECT_EQ(welcomes, 1);
    }
}

TEST_F(MainWindow, WithoutTheWelcomeFormTheConsoleSaysSoAndEnds) {
    // Without a ShowWelcomeForm seam, FormShow shows a message box and returns false.
    database->ExecSQL("DELETE FROM user");
    install.Block().FIsParent = false;
    TfrmMain window;
    QString text;
    AnswerBox(text, QStringLiteral("OK"));
    EXPECT_FALSE(window.FormShow());
    EXPECT_NE(text.indexOf(QString::fromUtf8("nie jest jeszcze dostępne")), -1);
}

// Without a database (no password) the failure is reported once; a parent
// logged in through the agent still gets the window, whose database actions
// report that failure again instead of ending the console. The console's own
// login cannot be checked without the database: that console ends.
TEST_F(MainWindow, WithoutADatabaseOnlyAParentAtTheAgentGetsTheWindow) {
    AddChild("Ola");
    // Removing the stored database password and building the module again makes opening the
    // database fail.
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                platform::Access::ReadWrite, false)
        .DeleteValue("DatabasePassword");
    // The old module is dropped first, so only one module exists at a time.
    dm.reset();
    failures.clear();
    dm = std::make_unique<TdmMain>(
        install.InstallDir(), [this](std::exception_ptr Failure) { failures.push_back(Failure); });
    // The module is built without a database and reports exactly one failure through the callback.
    ASSERT_EQ(dm->Database, nullptr);
    ASSERT_EQ(failures.size(), 1u);
    for (bool parentAtAgent : {true, false}) {
        install.Block().FIsParent = parentAtAgent;
        foundation::ui::TQMExceptDialog report;
        QStringList reported;
        // Reports are collected as text instead of opening a window, so the test can check that
        // FormShow reports nothing more.
        report.ShowWindow = [&](foundation::ui::TQShowExceptDlg&) {
            reported << report.Report.join('\n');
        };
        QString modal;
        // Any modal box is recorded by object name and closed; an empty name afterwards means no
        // box appeared.
        ui_test::AnswerNextModal([&modal](QWidget& Box) {
            modal = Box.objectName();
            Box.close();
        });
        TfrmMain window;

        EXPECT_EQ(window.FormShow(), parentAtAgent);
        EXPECT_EQ(window.isVisible(), parentAtAgent);
        EXPECT_TRUE(reported.isEmpty()) << "reported once, by the data module";
        EXPECT_TRUE(modal.isEmpty()) << "no login dialog: " << modal.toStdString();
        if (!parentAtAgent)
            continue;
        // Through the event loop, as a click on the menu arrives.
        QMetaObject::invokeMethod(window.Form().miRepairDatabase, &QAction::trigger,
                                  Qt::QueuedConnection);
        // The trigger was queued, so events must be processed inside the wait for the repair
        // action to run and report.
        ASSERT_TRUE(testing_support::WaitUntil([&] {
            QCoreApplication::processEvents();
            return !reported.isEmpty();
        }));
        ASSERT_EQ(reported.size(), 1);
        // The report names the missing registry value.
        EXPECT_NE(reported[0].indexOf(QStringLiteral("DatabasePassword")), -1)
            << reported[0].toStdString();
        window.close();
        EXPECT_FALSE(window.isVisible());
    }
}

// The console's login remembers the agent's user only when there is one:
// with nobody at the agent the application object keeps "no user" (-1).
TEST_F(MainWindow, LoginRemembersTheAgentsUserOnlyWhenThereIsOne) {
    const int ola = AddChild("Ola");
    install.StartAgent(); // the login tells the agent
    // Each case pairs the id at the agent with the user the console should remember: 0 and -1 both
    // mean nobody and give {false, "", -1}.
    struct Case {
        std::int32_t atAgent;
        AgentUser remembered;
    };
    for (const Case& c :
         {Case{0, {false, "", -1}}, Case{-1, {false, "", -1}}, Case{ola, {true, "Ola", ola}}}) {
        // Cleared before each case, so a user remembered in an earlier case cannot carry over.
        dm->App->FAgentUserKnown = false;
        dm->App->FAgentUserName.clear();
        dm->App->FAgentUserId = -1;
        install.Block().FUserId = c.atAgent;
        install.Block().FUserName.Set(c.atAgent == ola ? "Ola" : "");

        // The login also tells the running agent that the parent is in, so the agent's user
        // becomes the parent; the wait below checks that.
        LoginConsoleUser({"Mama", parent});

        EXPECT_EQ(
            (AgentUser{dm->App->FAgentUserKnown, dm->App->FAgentUserName, dm->App->FAgentUserId}),
            c.remembered)
            << "at the agent: " << c.atAgent;
        EXPECT_EQ(CurrentUser, (TUser{"Mama", parent}));
        ASSERT_TRUE(testing_support::WaitUntil([&] { return install.Block().FUserId == parent; }));
    }
}

// A damaged visit log: the damaged page of its day index or of the table
// itself is read while the parent's first view loads.
struct DamageCase {
    const char* name;
    // False selects the first page of the day index instead.
    bool tablePage; // else the first page of the day index
};

// Gives googletest the case's name when it prints a parameter.
void PrintTo(const DamageCase& Case, std::ostream* Out) {
    *Out << Case.name;
}

class DamagedVisitLog : public MainWindow, public testing::WithParamInterface<DamageCase> {
protected:
    // Must equal the database's page size, since page p starts at byte (p - 1) * 1024: page 3 at
    // 2048.
    static constexpr int kPageSize = 1024;

    // Enough of today's visits for the table's leaves to fill the file's end.
    void AddTodaysDay(int Child) {
        Table nettime(*database, "nettime", Access::ReadWrite);
        nettime.Append();
        nettime.FieldByName("user_id").SetAsInteger(Child);
        nettime.FieldByName("date").SetAsInteger(foundation::Today());
        nettime.FieldByName("minutes").SetAsInteger(30);
        nettime.FieldByName("graph").SetAsString(std::string(72, '0'));
        nettime.Post();
        Table sitelog(*database, "sitelog", Access::ReadWrite);
        // 300 visits with addresses of over 300 characters each, about 96 KB, written in one
        // transaction.
        database->StartTransaction();
        for (int i = 0; i < 300; ++i)
            db_test::AddVisit(sitelog, Child, foundation::Today(),
                              "http://strona" + std::to_string(i) + ".pl/" + std::string(300, 'a'),
                              "", false);
        database->Commit();
    }
    // sqlite_master's rootpage gives the first page of the named table or index.
    std::int64_t RootPage(const std::string& Name) {
        return database
            ->Query("SELECT rootpage FROM sqlite_master WHERE name = ?",
                    {platform::db::Value(Name)})
            .rows.at(0)
            .at(0)
            .Integer();
    }
    // The page count comes from the file size; Pages() - 5 is the fifth page from the end, among
    // the table's leaves once AddTodaysDay has filled it.
    std::int64_t Pages() {
        return static_cast<std::int64_t>(
                   std::filesystem::file_size(install.DBDir() + "vigilor.db")) /
               kPageSize;
    }
    // SQLCipher's page check then refuses the page.
    void DamagePage(std::int64_t Page) {
        std::fstream file(install.DBDir() + "vigilor.db",
                          std::ios::in | std::ios::out | std::ios::binary);
        // 200 bytes are overwritten from byte 300 inside the page, so the page's header is left as
        // it was.
        file.seekp((Page - 1) * kPageSize + 300);
        file << std::string(200, '\x5a');
    }
};

TEST_P(DamagedVisitLog, ConsoleReportsTheErrorAndTheRepairMendsIt) {
    const int ola = AddChild("Ola");
    AddTodaysDay(ola);
    UseSimpleInterface(false);
    const std::int64_t page =
        GetParam().tablePage ? Pages() - 5 : RootPage("sitelog$idx_datechild");
    // The test's connection is closed before the file is changed, so it does not keep the old
    // page.
    database.reset();
    DamagePage(page);
    install.StartAgent();
    // FIsParent off forces the console's own login, which the handler below answers with the
    // parent's password.
    install.Block().FIsParent = false;

    foundation::ui::TQMExceptDialog report;
    QStringList reported;
    report.ShowWindow = [&](foundation::ui::TQShowExceptDlg&) {
        reported << report.Report.join('\n');
    };
    ui_test::AnswerNextModal([](QWidget& Login) {
        Login.findChild<QLineEdit*>(QStringLiteral("edPassword"))
            ->setText(QStringLiteral("sekret"));
        Login.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    auto window = Shown();

    EXPECT_TRUE(window->isVisible()) << "the console goes on after the failed view";
    // The failed view is reported once, with the damaged table's name, and the console stays open.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_NE(reported[0].indexOf(QStringLiteral("sitelog")), -1) << reported[0].toStdString();
    ASSERT_TRUE(window->Form().miRepairDatabase->isEnabled());

    QString question;
    QString done;
    ui_test::AnswerNextModal([&question, &done](QWidget& Box) {
        for (QLabel* label : Box.findChildren<QLabel*>())
            question += label->text();
        // Registered from inside the question box, so the next modal, the box at the repair's end,
        // is answered with OK.
        AnswerBox(done, QStringLiteral("OK")); // the box at the repair's end
        for (QPushButton* button : Box.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&Tak"))
                button->click();
    });
    window->Form().miRepairDatabase->trigger();

    EXPECT_EQ(question, QString::fromUtf8(kRepairQuestionText));
    EXPECT_EQ(done, QString::fromUtf8(kRepairDoneText));
    window->RefreshView();
    // After the repair a refresh reports nothing new, so the count stays 1.
    EXPECT_EQ(reported.size(), 1) << reported.back().toStdString();
    database = install.OpenDatabase();
    EXPECT_EQ(database->Query("PRAGMA integrity_check").rows.at(0).at(0).Text(), "ok");
    const auto kept = database->Query("SELECT count(*) FROM sitelog").rows.at(0).at(0).Integer();
    // Damage to a table page loses that page's rows, leaving more than 250 of 300; damage to the
    // index loses none, as the rows come from the table.
    if (GetParam().tablePage) {
        EXPECT_GT(kept, 250) << "only the damaged page's rows are lost";
    } else {
        EXPECT_EQ(kept, 300);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedVisitLog,
                         testing::Values(DamageCase{"DayIndex", false},
                                         DamageCase{"TablePage", true}),
                         [](const auto& Case) { return std::string(Case.param.name); });

// With the real agent: a parent logged in there opens the console without
// a login, and the close leaves the agent alone but trims the log.
TEST_F(MainWindow, ParentByAgentClosesWithoutTellingTheAgent) {
    // A second user the agent is told about; the next line makes the parent its current user.
    const int zosia = install.AddUser({.name = "Zosia"}); // the agent's own choice
    install.StartAgent();
    install.Send(foundation::acSetUser, parent);
    ASSERT_TRUE(install.Block().FIsParent);
    {
        Table sitelog(*database, "sitelog", Access::ReadWrite);
        // After the close, the visit 91 days old is gone and the one 90 days old is kept.
        db_test::AddVisit(sitelog, zosia, foundation::Today() - 90, "http://stara.pl/", "", false);
        db_test::AddVisit(sitelog, zosia, foundation::Today() - 91, "http://starsza.pl/", "",
                          false);
    }
    UseSimpleInterface(false);
    QString modal;
    ui_test::AnswerNextModal([&modal](QWidget& Box) {
        modal = Box.objectName();
        Box.close();
    });
    auto window = Shown();
    EXPECT_TRUE(dm->App->FParentByAgent);

    window->close();

    EXPECT_TRUE(modal.isEmpty()) << "no login dialog, no question: " << modal.toStdString();
    // FResult is set to a value the agent never writes, so a change shows that the agent has
    // handled a request posted after the close.
    constexpr std::int32_t kUnanswered = -777;
    install.Block().FResult = kUnanswered;
    platform::ipc::PostMessage(
        install.AgentWindow(), foundation::WM_FONTCHANGE,
        foundation::MAKELONG(foundation::AgentRequest, foundation::acGetDayTime), 0);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return install.Block().FResult != kUnanswered; }));
    // The agent's user is still the parent: the close did not touch it.
    EXPECT_EQ(install.Block().FUserId, parent);
    auto rows = database->Query("SELECT site FROM sitelog");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][0].Text(), "http://stara.pl/");
}

// The whole road with the real agent: a child at the agent, the parent's
// login to the console, and the close's question answered Yes.
TEST_F(MainWindow, ConsoleLoginThenCloseGivesTheAgentItsChildBack) {
    // A child at the agent, so the console asks for its own login.
    const int ania = AddChild("Ania");
    install.StartAgent();
    install.Send(foundation::acSetUser, ania);
    ASSERT_FALSE(install.Block().FIsParent);
    UseSimpleInterface(false);
    ui_test::AnswerNextModal([](QWidget& Login) {
        Login.findChild<QLineEdit*>(QStringLiteral("edPassword"))
            ->setText(QStringLiteral("sekret"));
        Login.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    auto window = Shown();
    EXPECT_FALSE(dm->App->FParentByAgent);
    EXPECT_EQ(CurrentUser, (TUser{"Mama", parent}));
    // The login hands the agent over to the parent.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return install.Block().FUserId == parent; }));

    QString question;
    AnswerBox(question, QStringLiteral("&Tak"));
    window->close();

    // The close's question names the child who was at the agent before the login.
    EXPECT_EQ(question, QString::fromUtf8("Przed uruchomieniem programu zalogowanym użytkownikiem "
                                          "był(a) Ania, czy przywrócić go teraz?"));
    // Answering with the first caption gives the agent its child back.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return install.Block().FUserId == ania; }));
}

} // namespace
} // namespace console

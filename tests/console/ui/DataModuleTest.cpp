// The data module's services: the create event's steps in a sandboxed
// installation, theme colours, the themed forms and the report hooks.
#include "console/core/CheckDatabase.h"
#include "console/core/DatabaseState.h"
#include "console/core/ui/TdmMain.h"
#include "foundation/core/Exception.h"
#include "foundation/core/InstallPath.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/GraphUtils.h"
#include "foundation/ui/T_frmStdDlg.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FileText.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using foundation::ui::TTeButton;
using testing::HasSubstr;

// An installation folder in a sandbox: the shipped database and its secrets,
// settings, and a stand-in help program that notes each registration it is
// asked for.
class DataModuleTest : public testing::Test {
protected:
    // Builds the installation before each test: a DB folder holding a copy of the shipped
    // database, plus two root-only secrets in the registry that the data module reads while it is
    // created.
    void SetUp() override {
        appDir = sandbox.InstallDir();
        std::filesystem::create_directories(appDir + "DB");
        std::filesystem::copy_file(std::string(VIGILOR_SHIPPED_DB) + "/vigilor.db",
                                   DbDir() + "/vigilor.db");
        // The database password written here is the one OpenDb uses, so the test and the data
        // module open the same database.
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                    platform::Access::ReadWrite, true,
                                    platform::KeyVisibility::RootOnly)
            .WriteString("DatabasePassword", db_test::TestPassword());
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                    platform::Access::ReadWrite, true,
                                    platform::KeyVisibility::RootOnly)
            .WriteString("UnlockCodeKey", "K7Q2M9X4B1Z8R5T3W6Y0P2L4N8C1V5D7");
    }

    // Has no trailing slash. The data module's own App->DBDir ends in "DB/".
    std::string DbDir() const { return appDir + "DB"; }
    // Opens a second connection to the installation's database, so tests can change tables before
    // the data module reads them or check its work afterwards.
    std::unique_ptr<platform::db::Database> OpenDb() const {
        auto database = std::make_unique<platform::db::Database>(DbDir(), db_test::TestPassword());
        database->Connect(true);
        return database;
    }

    // Skin 0 leaves the look to the system palette, and skins 1 to 3 pick a theme (see the theme
    // colour tests). FirstStart decides whether the create event runs its first-start
    // registration.
    void WriteSettings(bool FirstStart, std::uint8_t Skin = 0) {
        foundation::TSettings settings(appDir + foundation::kSettingsFileName);
        settings.Record.FFirstStart = FirstStart;
        settings.Record.FSkin = Skin;
        settings.Save();
    }

    // registrations names the file where the placed program writes the arguments it was started
    // with, one per line.
    void InstallHelpProgram() {
        registrations = testing_support::PlaceRecordingProgram(appDir + "scrollbinder");
    }

    // Failures from the create event reach the callback instead of escaping the constructor, so a
    // test can inspect the half-built module together with the list of failures.
    std::unique_ptr<console::TdmMain> Create() {
        return std::make_unique<console::TdmMain>(
            appDir, [this](std::exception_ptr Failure) { failures.push_back(Failure); });
    }

    // Returns nullopt when the key does not exist at all. A test can then tell "never written"
    // from "written with some value".
    static std::optional<std::string> InstallPathValue() {
        if (!platform::RegistryKey::KeyExists(platform::Hive::LocalMachine, platform::kVigilorKey))
            return std::nullopt;
        return platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kVigilorKey,
                                           platform::Access::Read, false)
            .ReadString("VigilorPath");
    }

    // Rethrows a stored failure to read its message. It is only streamed after a failed
    // ASSERT_TRUE(failures.empty()), so index 0 then exists.
    std::string Failure(std::size_t Index) {
        try {
            std::rethrow_exception(failures.at(Index));
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    testing_support::TestSandbox sandbox;
    std::string appDir;
    std::string registrations;
    std::vector<std::exception_ptr> failures;
};

// Create().reset() runs the create and destroy events back to back. The second module starts with
// the flag already cleared, so the registrations file keeps its single "/REGSERVER" line.
TEST_F(DataModuleTest, FirstStartRegistersTheHelpProgramOnce) {
    WriteSettings(true);
    InstallHelpProgram();
    Create().reset();
    ASSERT_TRUE(failures.empty()) << Failure(0);
    EXPECT_EQ(testing_support::ReadFile(registrations), "/REGSERVER\n");
    foundation::TSettings saved(appDir + foundation::kSettingsFileName);
    saved.Load();
    EXPECT_FALSE(saved.Record.FFirstStart);
    Create().reset();
    EXPECT_EQ(testing_support::ReadFile(registrations), "/REGSERVER\n");
}

// With no help program placed, the registration cannot happen, yet no failure is reported and the
// first-start flag is still saved as false.
TEST_F(DataModuleTest, FirstStartWithoutHelpProgramStillClearsTheFlag) {
    WriteSettings(true);
    Create().reset();
    ASSERT_TRUE(failures.empty()) << Failure(0);
    foundation::TSettings saved(appDir + foundation::kSettingsFileName);
    saved.Load();
    EXPECT_FALSE(saved.Record.FFirstStart);
}

// foundation::InstallDir() is empty before the module runs. Afterwards the registry holds appDir,
// and the help file, database folder and version are all derived from it.
TEST_F(DataModuleTest, InstallPathIsWrittenOnlyWhenMissing) {
    WriteSettings(false);
    ASSERT_TRUE(foundation::InstallDir().empty());
    auto dm = Create();
    EXPECT_EQ(InstallPathValue(), appDir);
    EXPECT_EQ(dm->HelpFile.toStdString(), appDir + "vigilor.sbd");
    EXPECT_EQ(dm->App->DBDir, appDir + "DB/");
    EXPECT_EQ(dm->App->Version, "1.0.13");
}

// A VigilorPath already in the registry, even one pointing elsewhere, is left as it is.
TEST_F(DataModuleTest, InstallPathAlreadyKnownIsLeftAlone) {
    WriteSettings(false);
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kVigilorKey,
                                platform::Access::ReadWrite, true)
        .WriteString("VigilorPath", "/elsewhere/");
    Create().reset();
    EXPECT_EQ(InstallPathValue(), "/elsewhere/");
}

// A directory in place of the settings file makes one step throw. The failure is reported once,
// and the remaining steps of the create event do not run.
TEST_F(DataModuleTest, FailingStepEndsTheCreateEventAndIsReported) {
    // Something that is not a file where the settings belong.
    std::filesystem::create_directories(appDir + foundation::kSettingsFileName);
    auto dm = Create();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(InstallPathValue().has_value()); // step 7 skipped
    EXPECT_TRUE(dm->HelpFile.isEmpty());          // step 8 skipped
    // The shared block opened by an earlier step stays open until the module is destroyed.
    EXPECT_NE(foundation::Shared(), nullptr);     // steps before it ran
    dm.reset();
    EXPECT_EQ(foundation::Shared(), nullptr); // the destroy event closed the block
}

// The shipped database has no table user until a first Create makes it. The parent is appended
// first and gets id 1, so the only child gets id 2 and one-child mode points at it.
TEST_F(DataModuleTest, OneChildModeComesFromTheUserTable) {
    WriteSettings(false);
    Create().reset(); // the first start creates table user
    {
        auto database = OpenDb();
        platform::db::Table user(*database, "user", platform::db::Access::ReadWrite);
        for (const auto& [name, parent] : {std::pair{"Rodzic", true}, std::pair{"Ola", false}}) {
            user.Append();
            user.FieldByName("name").SetAsString(name);
            user.FieldByName("parent").SetAsBoolean(parent);
            user.Post();
        }
    }
    auto dm = Create();
    ASSERT_TRUE(failures.empty()) << Failure(0);
    EXPECT_TRUE(dm->App->FOneChildMode);
    EXPECT_EQ(dm->App->FSingleChildId, 2);
}

// On the shipped database the module creates an empty table user and one version row.
// App->FOneChildMode is read before table user exists, so it stays false.
TEST_F(DataModuleTest, FirstStartCreatesTheUserTableAndTheFirstVersionRow) {
    WriteSettings(false);
    auto dm = Create();
    ASSERT_TRUE(failures.empty()) << Failure(0);
    ASSERT_NE(dm->Database, nullptr);
    EXPECT_EQ(console::DatabaseState(dm->Database->dbMain()), console::dbsIntact);
    EXPECT_EQ(dm->Database->TableRecordCount("user"), 0);
    EXPECT_EQ(dm->Database->TableRecordCount("version"), 1);
    EXPECT_EQ(dm->App->DBVersion, "1.0");
    EXPECT_EQ(dm->App->FLastDBUpdate, 0);
    EXPECT_FALSE(dm->App->FOneChildMode) << "no table user to count when it was read";
}

// Both rows are appended after the shipped data, and the module takes version and update date from
// the last row, here "1.3" and 46000.5.
TEST_F(DataModuleTest, VersionAndUpdateDateAreTheLastRows) {
    WriteSettings(false);
    {
        auto database = OpenDb();
        platform::db::Table version(*database, "version", platform::db::Access::ReadWrite);
        for (auto [num, date] : {std::pair{"1.0", 0.0}, {"1.3", 46000.5}}) {
            version.Append();
            version.FieldByName("num").SetAsString(num);
            version.FieldByName("date").SetAsDateTime(date);
            version.Post();
        }
    }
    auto dm = Create();
    ASSERT_TRUE(failures.empty()) << Failure(0);
    EXPECT_EQ(dm->App->DBVersion, "1.3");
    EXPECT_EQ(dm->App->FLastDBUpdate, 46000.5);
}

// Unlike the failing settings step, a missing database password is reported as one failure but
// does not stop the later help-file step. The Database member stays null.
TEST_F(DataModuleTest, MissingDatabasePasswordIsReportedAfterTheEarlierSteps) {
    WriteSettings(false);
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                platform::Access::ReadWrite, false)
        .DeleteValue("DatabasePassword");
    auto dm = Create();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(Failure(0), HasSubstr("DatabasePassword"));
    EXPECT_EQ(dm->Database, nullptr);
    EXPECT_EQ(dm->HelpFile.toStdString(), appDir + "vigilor.sbd"); // step 8 ran
}

// The visits stay while table user is gone: the parent is told in the themed
// box, and the recovery users are made.
TEST_F(DataModuleTest, DamagedDatabaseTellsTheParentInTheThemedBox) {
    WriteSettings(false, 1);
    {
        auto database = OpenDb();
        platform::db::Table sitelog(*database, "sitelog", platform::db::Access::ReadWrite);
        db_test::AddVisit(sitelog, 2, 46000, "http://adres.pl/", "", false);
    }
    QString text, look;
    ui_test::AnswerNextModal([&](QWidget& Box) {
        look = Box.styleSheet();
        for (QLabel* label : Box.findChildren<QLabel*>())
            text += label->text();
        for (QPushButton* button : Box.findChildren<QPushButton*>())
            button->click();
    });
    auto dm = Create();
    ASSERT_TRUE(failures.empty()) << Failure(0);
    EXPECT_THAT(text.toStdString(), HasSubstr(console::kDamagedDatabaseText));
    EXPECT_EQ(look, dm->TeThemeEngine.StyleSheet());
    EXPECT_EQ(dm->Database->TableRecordCount("user"), 2);
    EXPECT_EQ(dm->Database->TableRecordCount("sitelog"), 1);
}

// With skin 0, ThemeColor maps indexes onto the application palette: for example 4 and 8 are both
// the highlight colour run through AdjustColor by 100. Index 5 has no mapping and throws an
// exception naming ZRT61.
TEST_F(DataModuleTest, ThemeColoursWithoutASkinAreTheSystemsFixedTable) {
    WriteSettings(false, 0);
    auto dm = Create();
    const QPalette system = QApplication::palette();
    EXPECT_EQ(dm->ThemeColor(6), system.color(QPalette::Base));
    EXPECT_EQ(dm->ThemeColor(15), system.color(QPalette::Highlight));
    EXPECT_EQ(dm->ThemeColor(18), system.color(QPalette::HighlightedText));
    EXPECT_EQ(dm->ThemeColor(4),
              foundation::ui::AdjustColor(system.color(QPalette::Highlight), 100));
    EXPECT_EQ(dm->ThemeColor(8), dm->ThemeColor(4));
    EXPECT_THAT([&] { dm->ThemeColor(5); }, testing::ThrowsMessage<foundation::Exception>(
                                                HasSubstr("ZRT61 and message: Unhandled color!")));
}

// Skin 1 selects the Luna theme with a hue shift of -125. ThemeColor then returns the engine's
// colour for the index and throws for an index the engine has no colour for, such as 40.
TEST_F(DataModuleTest, ThemeColoursWithASkinAreTheThemes) {
    WriteSettings(false, 1);
    auto dm = Create();
    EXPECT_EQ(dm->TeThemeEngine.Theme(), foundation::TThemeClass::TTeThemeLuna);
    EXPECT_EQ(dm->TeThemeEngine.HueShift(), -125);
    EXPECT_EQ(dm->ThemeColor(15), *dm->TeThemeEngine.Color(15));
    EXPECT_NE(dm->ThemeColor(15), QApplication::palette().color(QPalette::Highlight));
    EXPECT_THROW(dm->ThemeColor(40), foundation::Exception);
}

// Only the first letter counts, and the match is case-sensitive: "p" gives an empty name, as do an
// empty code and an unknown letter.
TEST(CategoryNameTest, ByTheFirstLetter) {
    EXPECT_EQ(console::CategoryName("PSVD"), "pornografia");
    EXPECT_EQ(console::CategoryName("D"), "narkotyki");
    EXPECT_EQ(console::CategoryName("S"), "sekty");
    EXPECT_EQ(console::CategoryName("VP"), "przemoc");
    EXPECT_EQ(console::CategoryName(""), "");
    EXPECT_EQ(console::CategoryName("X"), "");
    EXPECT_EQ(console::CategoryName("p"), "");
}

// AssignThemeEngine walks the form's children and gives the module's engine only to themed buttons
// that have none. A button with its own engine keeps it, and a plain QPushButton gets no
// ThemeEngine property.
TEST_F(DataModuleTest, ThemeEngineGoesOnlyToThemedControlsWithout) {
    WriteSettings(false, 2);
    auto dm = Create();
    QWidget form;
    auto* bare = new TTeButton(&form);
    auto* named = new TTeButton(&form);
    foundation::ui::TTeThemeEngine other;
    named->setThemeEngine(&other);
    auto* plain = new QPushButton(&form);
    dm->AssignThemeEngine(form);
    EXPECT_EQ(bare->themeEngine(), &dm->TeThemeEngine);
    EXPECT_EQ(named->themeEngine(), &other);
    EXPECT_EQ(plain->property("ThemeEngine"), QVariant());
}

// A help client that notes the topics asked for.
class TTopicLog : public console::THelpTopicClient {
public:
    // Records each request as "helpfile|topic", so one string check covers both parts.
    void ShowTopicByStr(const QString& HelpFile, const QString& Topic) override {
        Topics << HelpFile + QLatin1Char('|') + Topic;
    }
    QStringList Topics;
};

// A T_frmStdDlg shown after the module exists takes the skin's style sheet and engine. Its help
// button is disabled while Scrollbinder is unset, and when enabled it asks for the form's name
// without its leading "T". ApplySkin(0) clears the style sheet of a window that is already open.
TEST_F(DataModuleTest, BaseDialogTakesTheSkinAndShowsItsHelpTopic) {
    WriteSettings(false, 1);
    auto dm = Create();
    foundation::ui::T_frmStdDlg dialog;
    dialog.setObjectName(QStringLiteral("TfrmOptions"));
    dialog.show();
    EXPECT_EQ(dialog.styleSheet(), dm->TeThemeEngine.StyleSheet());
    EXPECT_EQ(dialog.btnOk->themeEngine(), &dm->TeThemeEngine);
    EXPECT_TRUE(dialog.TeThemeButton2->isVisible());
    EXPECT_FALSE(dialog.TeThemeButton2->isEnabled()); // no help client yet
    EXPECT_EQ(dialog.FormStorage.Key, "\\SOFTWARE\\Quillmoor\\Vigilor1\\Forms\\TfrmOptions");

    TTopicLog help;
    dm->Scrollbinder = &help;
    foundation::ui::T_frmStdDlg helped;
    helped.setObjectName(QStringLiteral("TfrmOptions"));
    helped.show();
    ASSERT_TRUE(helped.TeThemeButton2->isEnabled());
    helped.TeThemeButton2->click();
    // The topic is "frmOptions" for the object name "TfrmOptions", and the help file is the one
    // derived from appDir.
    EXPECT_EQ(help.Topics, QStringList{QString::fromStdString(appDir) + "vigilor.sbd|frmOptions"});
    // A new skin reaches the open window.
    dm->ApplySkin(0);
    EXPECT_TRUE(helped.styleSheet().isEmpty());
}

// ThemeMessage shows a modal box in the module's style and returns the result of the button
// pressed. Button texts carry '&' accelerators, so the match is on "&Nie" exactly.
TEST_F(DataModuleTest, ThemedMessageBoxAnswersTheButtonPressed) {
    using namespace foundation::ui;
    WriteSettings(false, 3);
    auto dm = Create();
    QString look;
    QStringList buttons;
    ui_test::AnswerNextModal([&](QWidget& Box) {
        look = Box.styleSheet();
        for (QPushButton* button : Box.findChildren<QPushButton*>())
            buttons << button->text();
        for (QPushButton* button : Box.findChildren<QPushButton*>())
            if (button->text() == "&Nie")
                button->click();
    });
    // With mbYes | mbNo the box has exactly the two buttons listed below, and pressing "&Nie"
    // answers mrNo.
    EXPECT_EQ(dm->ThemeMessage("Czy usunąć?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
    EXPECT_EQ(look, dm->TeThemeEngine.StyleSheet());
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"&Nie", "&Tak"}));
    // Closing the box answers its Cancel.
    ui_test::AnswerNextModal([](QWidget& Box) { Box.close(); });
    EXPECT_EQ(dm->ThemeMessage("Zapisać?", TMsgDlgType::mtWarning, mbOK | mbCancel), mrCancel);
}

// The custom report hook appends the console's facts at the end: the last update date in the
// system's short date format, then one-child mode as "True".
TEST_F(DataModuleTest, ReportHooksAddTheConsolesFacts) {
    WriteSettings(false);
    auto dm = Create();
    dm->App->FOneChildMode = true;
    dm->App->FLastDBUpdate = foundation::EncodeDate(2026, 3, 9);
    QStringList report;
    dm->ExceptDialogCreateCustomReport(report);
    ASSERT_GE(report.size(), 2);
    EXPECT_EQ(report.back(), "True");
    EXPECT_EQ(report[report.size() - 2],
              QLocale::system().toString(QDate(2026, 3, 9), QLocale::ShortFormat));
}

} // namespace

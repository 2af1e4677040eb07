// The first run's windows on a real table user and settings file: the
// welcome form, the interface choice, the wizard question and the settings
// wizard, driven as a parent clicks them under the offscreen platform.
#include "console/core/ChildInfo.h"
#include "console/core/FirstParent.h"
#include "console/core/ParentLogin.h"
#include "console/ui/TfrmSettingsWizard.h"
#include "console/ui/TfrmWelcomingForm.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"
#include "tests/common/FixturePassword.h"
#include "tests/console/ScriptedPrompts.h"
#include "tests/foundation/ui/ChildWidget.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/foundation/ui/RecordingFormsVariant.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace console {
namespace {

using ui_test::Child;

using platform::db::Access;
using platform::db::Table;

// SetUp installs a recording forms variant, so the windows' messages and help topics go into
// variant_ instead of real boxes. TearDown removes it, so later tests see no stale variant.
class FirstRunWindows : public testing::Test {
protected:
    void SetUp() override { foundation::ui::SetStdFormsVariant(&variant_); }
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }

    // The password is stored as a fixture hash, or as an empty string when none is given. The
    // row's id_user is read after Post, once the table has assigned it.
    int AddUser(const std::string& Name, bool Parent, const std::string& Password = "") {
        Table user(*db_, "user", Access::ReadWrite);
        TChildInfoRec info;
        DefaultChildInfo(info);
        info.name = Name;
        info.password = Password.empty() ? "" : testing_support::FixturePasswordHash(Password);
        user.Append();
        WriteChildInfo(info, user);
        user.FieldByName("parent").SetAsBoolean(Parent);
        user.Post();
        return user.FieldByName("id_user").AsInteger();
    }
    // Table user's rows as "name", "*name" for a parent.
    std::vector<std::string> Users() {
        Table user(*db_, "user", Access::ReadOnly);
        std::vector<std::string> rows;
        for (user.First(); !user.Eof(); user.Next())
            rows.push_back((user.FieldByName("parent").AsBoolean() ? "*" : "") +
                           user.FieldByName("name").AsString());
        return rows;
    }
    // Parents are skipped, so index 0 is the first child in table order.
    std::vector<TChildInfoRec> Children() {
        Table user(*db_, "user", Access::ReadOnly);
        std::vector<TChildInfoRec> children;
        for (user.First(); !user.Eof(); user.Next()) {
            if (user.FieldByName("parent").AsBoolean())
                continue;
            children.emplace_back();
            ReadChildInfo(user, children.back());
        }
        return children;
    }
    foundation::TSettings StoredSettings() const { return foundation::TSettings(settingsFile_); }

    // The wizard is shown, because isVisible checks on its children are only true inside a shown
    // window.
    std::unique_ptr<TfrmSettingsWizard> Wizard() {
        auto wizard = std::make_unique<TfrmSettingsWizard>(*db_, settings_, prompts_);
        wizard->show();
        return wizard;
    }
    // Each user the welcome form logs in is appended to logged_.
    std::unique_ptr<TfrmWelcomingForm> Welcome() {
        auto welcome = std::make_unique<TfrmWelcomingForm>(
            *db_, settings_, [this](const TUser& User) { logged_.push_back(User); }, prompts_);
        welcome->show();
        return welcome;
    }

    ui_test::TRecordingFormsVariant variant_;
    // Member order matters: db_, settingsFile_ and settings_ are initialised from sandbox_ and
    // from each other in declaration order.
    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
    std::string settingsFile_ = sandbox_.DbDir() + "/../Vigilor.cfg";
    foundation::TSettings settings_{settingsFile_};
    console_test::ScriptedPrompts prompts_;
    std::vector<TUser> logged_;
};

// What a parent does on the wizard's pages.
void Next(TfrmSettingsWizard& Wizard) {
    Wizard.btnNastepna->click();
}
void Back(TfrmSettingsWizard& Wizard) {
    Wizard.btnPoprzednia->click();
}
QString Shown(TfrmSettingsWizard& Wizard, const char* Name) {
    return Child<QLineEdit>(Wizard, Name)->text();
}
// Clears the edit and then sends real key clicks, so the edit's own input handling applies; this
// is how typed capitals end up in lower case.
void Type(QWidget& Window, const char* Name, const char* Text) {
    auto* edit = Child<QLineEdit>(Window, Name);
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(Text));
}
void Click(QWidget& Window, const char* Name) {
    Child<QAbstractButton>(Window, Name)->click();
}
// Forward from wherever the wizard is to its end page.
void ForwardToTheEnd(TfrmSettingsWizard& Wizard) {
    // Stops after 20 clicks, so a page that refuses to move on makes the assertion fail instead of
    // looping forever.
    for (int step = 0; step < 20 && Wizard.GetPageIndex() != wpEnd; ++step)
        Next(Wizard);
    ASSERT_EQ(Wizard.GetPageIndex(), wpEnd);
}

// Four characters are refused with one message, the window stays open and no user is written. The
// second attempt succeeds, and pressing btnGoToWizard in the interface choice saves the simple
// interface.
TEST_F(FirstRunWindows, WelcomeRefusesFourCharactersAndTakesFive) {
    auto welcome = Welcome();
    EXPECT_EQ(Child<QLineEdit>(*welcome, "edtName")->text(), "Rodzic");
    Type(*welcome, "edtPasswd1", "tajn");
    Type(*welcome, "edtPasswd2", "tajn");
    Click(*welcome, "btnOk");
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(kParentPasswordShortText)});
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_TRUE(Users().empty());

    variant_.Messages.clear();
    Type(*welcome, "edtName", "Mama");
    Type(*welcome, "edtPasswd1", "TAJNE"); // typed capitals arrive in lower case
    Type(*welcome, "edtPasswd2", "tajne");
    // The answer has to be registered before the click, because the click opens the choice as a
    // modal box and returns only after it closes.
    ui_test::AnswerNextModal([](QWidget& Choice) { Click(Choice, "btnGoToWizard"); });
    Click(*welcome, "btnOk");

    EXPECT_TRUE(variant_.Messages.isEmpty()) << variant_.Messages.join('|').toStdString();
    EXPECT_EQ(welcome->result(), QDialog::Accepted);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_EQ(logged_[0].Name, "Mama");
    Table user(*db_, "user", Access::ReadWrite);
    ASSERT_TRUE(user.FindKey({platform::db::Value(logged_[0].Id)}));
    // The password was checked after lower-casing, so "tajne" matches. The key function is never
    // needed for a password match.
    EXPECT_EQ(CheckPassword(user, "tajne", [] { return std::string("unused"); }),
              TLoginMatch::lmPassword);
    EXPECT_TRUE(StoredSettings().Record.FSimpleInterface);
    // A parent row marked "*" and one default child named "Dziecko" are the only users.
    EXPECT_EQ(Users(), (std::vector<std::string>{"*Mama", "Dziecko"}));
}

// Both refusals leave table user empty, and each one adds its own message in order.
TEST_F(FirstRunWindows, WelcomeChecksTheNameAndThatThePasswordsAgree) {
    auto welcome = Welcome();
    Type(*welcome, "edtName", "");
    Click(*welcome, "btnOk");
    Type(*welcome, "edtName", "Mama");
    Type(*welcome, "edtPasswd1", "tajne");
    Type(*welcome, "edtPasswd2", "tajna");
    Click(*welcome, "btnOk");
    EXPECT_EQ(variant_.Messages, (QStringList{QString::fromUtf8(kParentNameMissingText),
                                              QString::fromUtf8(kParentPasswordsDifferText)}));
    EXPECT_TRUE(Users().empty());
    Click(*welcome, "btnHelp");
    EXPECT_EQ(variant_.Topics, QStringList{"frmWelcomingForm"});
}

// Cancel closes the welcome form and ends the application's event loop.
TEST_F(FirstRunWindows, AnulujEndsTheProgram) {
    auto welcome = Welcome();
    Click(*welcome, "btnCancel");
    EXPECT_FALSE(welcome->isVisible());
    // The program's message loop ends by itself; the guard only stops a
    // loop that would run on.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    // exec returns 0 only if the loop was ended by the cancel; the guard would end it with 1 after
    // five seconds.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(Users().empty());
    EXPECT_TRUE(logged_.empty());
}

// The three roads after the welcome that leave one default child: the
// simple interface, the declined wizard and the cancelled wizard.
struct ResetRoad {
    const char* name;
    const char* choice;   // button of the interface choice
    const char* question; // button of the wizard question, or nullptr
    bool simple;
};

// Makes gtest print a road by its name instead of by its bytes.
void PrintTo(const ResetRoad& Road, std::ostream* os) {
    *os << Road.name;
}

class ResetRoads : public FirstRunWindows, public testing::WithParamInterface<ResetRoad> {};

// Two existing children go in first. Each road must end with the default parent "Rodzic" and a
// single default child in their place.
TEST_P(ResetRoads, LeaveOneDefaultChild) {
    const ResetRoad& road = GetParam();
    AddUser("Ala", false);
    AddUser("Ola", false);
    auto welcome = Welcome();
    Type(*welcome, "edtPasswd1", "tajne");
    Type(*welcome, "edtPasswd2", "tajne");
    bool wizardShown = false;
    ui_test::AnswerNextModal([&](QWidget& Choice) {
        EXPECT_EQ(Choice.windowTitle(), QString::fromUtf8("Wybór trybu pracy programu"));
        // Handlers are nested so each one is registered before the click that opens the next modal
        // window.
        if (road.question) {
            ui_test::AnswerNextModal([&](QWidget& Question) {
                EXPECT_EQ(Question.windowTitle(), "Pomoc czarodzieja");
                ui_test::AnswerNextModal([&](QWidget& Wizard) {
                    wizardShown = true;
                    EXPECT_EQ(Wizard.windowTitle(), QString::fromUtf8("Czarodziej ustawień"));
                    Click(Wizard, "btnZamknij");
                });
                Click(Question, road.question);
            });
        }
        Click(Choice, road.choice);
    });
    Click(*welcome, "btnOk");

    // Only the WizardCancelled road reaches the wizard, where btnZamknij closes it.
    EXPECT_EQ(wizardShown, std::string(road.name) == "WizardCancelled");
    EXPECT_EQ(bool(StoredSettings().Record.FSimpleInterface), road.simple);
    EXPECT_EQ(Users(), (std::vector<std::string>{"*Rodzic", "Dziecko"}));
    TChildInfoRec defaults;
    DefaultChildInfo(defaults);
    // The default record has no id, so the stored child's id_user is copied in before the whole
    // records are compared.
    defaults.id_user = Children().at(0).id_user;
    EXPECT_EQ(Children().at(0), defaults);
}

// The last argument turns each road's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Roads, ResetRoads,
    testing::Values(ResetRoad{"SimpleInterface", "btnGoToWizard", nullptr, true},
                    ResetRoad{"WizardDeclined", "btnWithoutWizard", "btnWithoutWizard", false},
                    ResetRoad{"WizardCancelled", "btnWithoutWizard", "btnGoToWizard", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Fresh installation: the parent takes the advanced interface and the
// wizard, and sets up two children.
TEST_F(FirstRunWindows, TheWizardSetsUpTwoChildren) {
    Table loginTable(*db_, "user", Access::ReadWrite); // ShowLoginDialog holds it meanwhile
    auto welcome = Welcome();
    Type(*welcome, "edtPasswd1", "tajne");
    Type(*welcome, "edtPasswd2", "tajne");
    ui_test::AnswerNextModal([&](QWidget& Choice) {
        ui_test::AnswerNextModal([&](QWidget& Question) {
            ui_test::AnswerNextModal([&](QWidget& Window) {
                // The third modal window is the settings wizard itself, so the cast reaches its
                // page index and progress members.
                auto& wizard = static_cast<TfrmSettingsWizard&>(Window);
                // One click up raises the child count to two, which sends Next to the names page
                // with two rows.
                Click(wizard, "TeThemeSpinButton1Up");
                Next(wizard);
                EXPECT_EQ(wizard.GetPageIndex(), wpNames);
                Type(wizard, "tbName1", "Ala");
                Type(wizard, "tbPass1", "kot");
                Type(wizard, "tbName2", "Ola");
                Type(wizard, "tbPass2", "");
                Next(wizard);
                // Ala: no violence, documents blocked, an hour a day.
                Click(wizard, "chbRestrViolence");
                Next(wizard);
                Click(wizard, "chbBlockDocFiles");
                Next(wizard);
                Click(wizard, "chbEnabled");
                Next(wizard);
                // After the first child's time page the wizard starts the second child's pages
                // again at the content page.
                EXPECT_EQ(wizard.GetPageIndex(), wpContent);
                EXPECT_EQ(Child<QLabel>(wizard, "labChildName1")->text(), "Ola");
                Next(wizard);
                Click(wizard, "chbBlockExeFiles");
                Next(wizard);
                Next(wizard);
                EXPECT_EQ(wizard.GetPageIndex(), wpUpdate);
                Click(wizard, "chbNoAutoUpgrade");
                Next(wizard);
                // The progress count is 7 for one child plus 3 for each further child, so two
                // children give 10, and the end page stands at the last step.
                EXPECT_EQ(wizard.FProgress->FPosition, wizard.FProgress->FCount) << "10 steps";
                EXPECT_EQ(wizard.FProgress->FCount, 10);
                wizard.btnStart->click();
            });
            Click(Question, "btnGoToWizard");
        });
        Click(Choice, "btnWithoutWizard");
    });
    Click(*welcome, "btnOk");

    EXPECT_EQ(Users(), (std::vector<std::string>{"*Rodzic", "Ala", "Ola"}));
    const auto children = Children();
    // Only the first child's password is stored, as a hash that VerifyPassword accepts for "kot";
    // the second keeps an empty one.
    EXPECT_TRUE(foundation::VerifyPassword(children[0].password, "kot"));
    EXPECT_EQ(children[0].contentrestr, "PSD");
    EXPECT_TRUE(children[0].docblocking);
    EXPECT_TRUE(children[0].exeblocking);
    EXPECT_TRUE(children[0].timerestrictions);
    EXPECT_EQ(children[0].daytime, 45);
    EXPECT_EQ(children[1].password, "");
    EXPECT_EQ(children[1].contentrestr, "PSVD");
    EXPECT_FALSE(children[1].exeblocking);
    EXPECT_FALSE(children[1].timerestrictions);
    const foundation::TSettings stored = StoredSettings();
    EXPECT_FALSE(stored.Record.FSimpleInterface);
    EXPECT_FALSE(stored.Record.FAutoUpdateDb);
}

// Four existing children are the most the wizard takes without asking: no prompt is shown, all
// four rows are filled and the count is 4, which gives 7 + 3 × 3 = 16 steps.
TEST_F(FirstRunWindows, ExactlyFourChildrenOpenWithoutTheQuestion) {
    AddUser("Mama", true, "tajne");
    for (const char* name : {"Ala", "Ola", "Jaś", "Ela"})
        AddUser(name, false);
    auto wizard = Wizard();
    EXPECT_TRUE(prompts_.shown.empty());
    EXPECT_EQ(wizard->windowTitle(), QString::fromUtf8("Czarodziej ustawień"));
    EXPECT_FALSE(wizard->labPageIndex->isVisible());
    EXPECT_EQ(wizard->btnStart->text(), "Ok");
    EXPECT_EQ(Shown(*wizard, "tbChildrenCount"), "4");
    EXPECT_EQ(wizard->FProgress->FCount, 16);
    Next(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpNames);
    QStringList names;
    for (const char* row : {"tbName1", "tbName2", "tbName3", "tbName4"})
        names << Shown(*wizard, row);
    EXPECT_EQ(names, (QStringList{"Ala", "Ola", QString::fromUtf8("Jaś"), "Ela"}));
    EXPECT_TRUE(Child<QLineEdit>(*wizard, "tbName4")->isVisible());
}

TEST_F(FirstRunWindows, FiveChildrenAndYesKeepTheFirstFour) {
    AddUser("Mama", true, "tajne");
    for (const char* name : {"Ala", "Ola", "Jaś", "Ela", "Iza"})
        AddUser(name, false, std::string("p") + std::to_string(std::string(name).size()) + name);
    prompts_ = console_test::ScriptedPrompts({mrYes});
    auto wizard = Wizard();
    // The answer mrYes keeps the first four children. The autoclose timer stays off, so the wizard
    // waits for the forward clicks.
    ASSERT_EQ(prompts_.Texts(), std::vector<std::string>{kMoreThanFourChildrenText});
    EXPECT_FALSE(wizard->tmrAutoclose->isActive());
    ForwardToTheEnd(*wizard);
    wizard->btnStart->click();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(Users(), (std::vector<std::string>{"*Mama", "Ala", "Ola", "Jaś", "Ela"}));
}

// Answering mrNo makes ShowSettingsWizard return false with table user unchanged. guardFired
// staying false shows the wizard closed by itself before the five-second guard.
TEST_F(FirstRunWindows, FiveChildrenAndNoCloseTheWizardCancelledWithNothingChanged) {
    AddUser("Mama", true, "tajne");
    for (const char* name : {"Ala", "Ola", "Jaś", "Ela", "Iza"})
        AddUser(name, false);
    const auto before = Children();
    prompts_ = console_test::ScriptedPrompts({mrNo});
    QTimer guard; // closes a wizard that would stay open
    bool guardFired = false;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(5000);

    EXPECT_FALSE(ShowSettingsWizard(*db_, settings_, prompts_));

    EXPECT_FALSE(guardFired);
    EXPECT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(Children(), before);
}

// A single child uses the one-name page instead of the names rows. A name of only spaces is
// refused, Back from content returns to that page, and the child's password is saved empty even
// though "kot" was stored before.
TEST_F(FirstRunWindows, ASingleChildTakesTheOneNameAndNoPassword) {
    AddUser("Mama", true, "tajne");
    AddUser("Ala", false, "kot");
    auto wizard = Wizard();
    EXPECT_EQ(Shown(*wizard, "tbChildrenCount"), "1");
    Next(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpOneName);
    Type(*wizard, "tbChildName", "  ");
    Next(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpOneName);
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(kChildNameMissingText)});
    Type(*wizard, "tbChildName", "Zosia");
    Next(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpContent);
    EXPECT_EQ(Child<QLabel>(*wizard, "labChildName1")->text(), "Zosia");
    Back(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpOneName);
    ForwardToTheEnd(*wizard);
    // One child runs through 7 steps, which is the whole progress count for one child.
    EXPECT_EQ(wizard->FProgress->FPosition, 7);
    wizard->btnStart->click();

    const auto children = Children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].name, "Zosia");
    EXPECT_EQ(children[0].password, "");
}

// The count stays between 1 and 4. One more Up at 4 keeps 4 and shows the hint, and the progress
// count follows the shown number: 16 at four, 7 at one.
TEST_F(FirstRunWindows, CountSpinsBetweenOneAndFourAndHintsAbove) {
    auto wizard = Wizard();
    auto* hint = Child<QLabel>(*wizard, "labToManyChildren");
    Click(*wizard, "TeThemeSpinButton1Down");
    EXPECT_EQ(Shown(*wizard, "tbChildrenCount"), "1");
    for (int i = 0; i < 3; ++i)
        Click(*wizard, "TeThemeSpinButton1Up");
    EXPECT_EQ(Shown(*wizard, "tbChildrenCount"), "4");
    EXPECT_FALSE(hint->isVisible());
    Click(*wizard, "TeThemeSpinButton1Up");
    EXPECT_EQ(Shown(*wizard, "tbChildrenCount"), "4");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(wizard->FProgress->FCount, 16);
    for (int i = 0; i < 4; ++i)
        Click(*wizard, "TeThemeSpinButton1Down");
    EXPECT_EQ(Shown(*wizard, "tbChildrenCount"), "1");
    EXPECT_EQ(wizard->FProgress->FCount, 7);
}

// Both spin buttons are whole: inside their pair, one under the other, and
// the pair inside the page, however the count row is laid out.
TEST_F(FirstRunWindows, CountPageShowsBothSpinButtonsWhole) {
    auto wizard = Wizard();
    // Processing events first lets the layouts give the widgets their real geometry.
    QApplication::processEvents();
    auto* pair = Child<QWidget>(*wizard, "TeThemeSpinButton1");
    auto* page = Child<QWidget>(*wizard, "pgCount");
    auto* up = Child<QWidget>(*wizard, "TeThemeSpinButton1Up");
    auto* down = Child<QWidget>(*wizard, "TeThemeSpinButton1Down");
    // The pair's rectangle is mapped into page coordinates before checking that the page contains
    // it whole.
    EXPECT_TRUE(page->rect().contains(QRect(pair->mapTo(page, QPoint(0, 0)), pair->size())));
    for (QWidget* button : {up, down}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_TRUE(pair->rect().contains(button->geometry()));
        EXPECT_GE(button->height(), button->minimumSizeHint().height());
    }
    EXPECT_LE(up->geometry().bottom(), down->geometry().top());
}

// With two children, five Next clicks go count, names, content, download, time and land on the
// second child's content page. Back returns to the first child's time page at progress position 5.
TEST_F(FirstRunWindows, BackFromTheSecondChildsContentShowsTheFirstChildsTime) {
    AddUser("Ala", false, "kot");
    AddUser("Ola", false, "pies");
    auto wizard = Wizard();
    for (int i = 0; i < 5; ++i)
        Next(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpContent);
    EXPECT_EQ(Child<QLabel>(*wizard, "labChildName1")->text(), "Ola");
    Back(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpTime);
    EXPECT_EQ(Child<QLabel>(*wizard, "labChildName3")->text(), "Ala");
    EXPECT_EQ(wizard->FProgress->FPosition, 5);
}

// name labels the case, and warning is the single message text the refusal must show.
struct NamesRefusal {
    const char* name;
    const char* name2;
    const char* password1;
    const char* password2;
    const char* warning;
};

void PrintTo(const NamesRefusal& c, std::ostream* os) {
    *os << c.name;
}

class NamesPage : public FirstRunWindows, public testing::WithParamInterface<NamesRefusal> {};

TEST_P(NamesPage, ARefusedRowKeepsThePage) {
    const NamesRefusal& c = GetParam();
    auto wizard = Wizard();
    // Two rows are used: the first name is always "Ala", and the case sets the second name and
    // both passwords.
    Click(*wizard, "TeThemeSpinButton1Up");
    Next(*wizard);
    Type(*wizard, "tbName1", "Ala");
    Type(*wizard, "tbName2", c.name2);
    Type(*wizard, "tbPass1", c.password1);
    Type(*wizard, "tbPass2", c.password2);
    Next(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpNames);
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(c.warning)});
}

// Names and passwords are compared without regard to case, so "aLA" repeats "Ala" and "KOT"
// repeats "kot". Two empty passwords are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesPage,
    testing::Values(NamesRefusal{"TwoEmptyPasswords", "Ola", "", "", kOnePasswordEmptyText},
                    NamesRefusal{"NamesDifferOnlyInCase", "aLA", "kot", "pies", kNamesRepeatText},
                    NamesRefusal{"SamePasswords", "Ola", "kot", "KOT", kPasswordsRepeatText}),
    [](const auto& info) { return std::string(info.param.name); });

// Only edits of tbPass1 update the default marks, and they then update every visible row's mark,
// so typing in tbPass2 alone changes nothing.
TEST_F(FirstRunWindows, DefaultMarksFollowTheFirstPasswordEdit) {
    auto wizard = Wizard();
    Click(*wizard, "TeThemeSpinButton1Up");
    Next(*wizard);
    auto* mark1 = Child<QLabel>(*wizard, "labDefault1");
    auto* mark2 = Child<QLabel>(*wizard, "labDefault2");
    EXPECT_FALSE(mark1->isVisible()) << "haslo1";
    Type(*wizard, "tbPass2", "");
    EXPECT_FALSE(mark2->isVisible()) << "the second edit is not watched";
    Type(*wizard, "tbPass1", "");
    EXPECT_TRUE(mark1->isVisible());
    EXPECT_TRUE(mark2->isVisible());
    EXPECT_FALSE(Child<QLabel>(*wizard, "labDefault3")->isVisible()) << "row 3 is hidden";
}

// With one child, four Next clicks go count, one-name, content, download and reach the time page.
// A start hour later than the end hour is refused with one message, and help asks for
// frmSettingsWizard.
TEST_F(FirstRunWindows, WrongHoursKeepTheTimePage) {
    AddUser("Ala", false);
    auto wizard = Wizard();
    for (int i = 0; i < 4; ++i)
        Next(*wizard);
    ASSERT_EQ(wizard->GetPageIndex(), wpTime);
    Click(*wizard, "chbEnabled");
    Child<QComboBox>(*wizard, "cmbTimeBegin")->setCurrentText("22:00");
    Child<QComboBox>(*wizard, "cmbTimeEnd")->setCurrentText("10:00");
    Next(*wizard);
    EXPECT_EQ(wizard->GetPageIndex(), wpTime);
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(kTimeRangeInvalidText)});
    Click(*wizard, "btnHelp");
    EXPECT_EQ(variant_.Topics, QStringList{"frmSettingsWizard"});
}

} // namespace
} // namespace console

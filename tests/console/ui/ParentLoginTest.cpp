// The parent's login, the forgotten-password road to root's vigilor-unlock
// and back, the about box, the feedback mail and the category block dialog,
// on a real table user and a stand-in mail program.
#include "console/core/ParentLogin.h"

#include "console/core/MakerMail.h"
#include "console/core/ui/TdmMain.h"
#include "console/ui/TfrmAboutProgram.h"
#include "console/ui/TfrmForgotPass.h"
#include "console/ui/TfrmKSBlockURL.h"
#include "console/ui/TfrmLoginDlg.h"
#include "console/ui/TfrmSendErrorMail.h"
#include "foundation/core/Exception.h"
#include "foundation/core/LoginThrottle.h"
#include "foundation/core/QMApp.h"
#include "foundation/core/Tekst.h"
#include "foundation/core/Version.h"
#include "foundation/ui/ExceptionReportSetup.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/T_frmStdDlg.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/FixturePassword.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/WaitUntil.h"
#include "tests/foundation/ui/ChildWidget.h"
#include "tests/foundation/ui/RecordingFormsVariant.h"
#include "tests/platform/db/DbTestSupport.h"
#include "ui_TfrmAboutProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace console {
namespace {

using foundation::kLoginThrottleKey;
using foundation::kLoginThrottleText;
using foundation::LoginDelayAfter;
using foundation::SecondsBeforeNextLogin;
using ui_test::Child;

using platform::db::Access;
using platform::db::Table;

// The unlock key is written among root's secrets in SetUp and also passed straight to
// CheckPassword and to the login dialog.
constexpr const char* kUnlockKey = "K7Q2M9X4B1Z8R5T3W6Y0P2L4N8C1V5D7";

// A sandboxed installation with table user (a parent "Mama" with the
// password "tajne", a child "Ala"), the unlock key among root's secrets and a
// stand-in xdg-email first in PATH that records its arguments and the
// attachments' text.
class ParentLogin : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::ui::SetStdFormsVariant(&variant_);
        // The key is written root-only under the machine hive, and the tests that run
        // vigilor-unlock need it there.
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                    platform::Access::ReadWrite, true,
                                    platform::KeyVisibility::RootOnly)
            .WriteString(kUnlockCodeKeyName, kUnlockKey);
        // Every helper shares one table cursor, so each check first moves it to the parent row.
        user_ = std::make_unique<Table>(*db_, "user", Access::ReadWrite);
        parentId_ = AddUser("Mama", "tajne", true);
        AddUser("Ala", "", false);
        std::filesystem::create_directories(bin_);
    }
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }

    int AddUser(const std::string& name, const std::string& password, bool parent) {
        user_->Append();
        user_->FieldByName("name").SetAsString(name);
        user_->FieldByName("password").SetAsString(testing_support::FixturePasswordHash(password));
        user_->FieldByName("parent").SetAsBoolean(parent);
        user_->Post();
        // id_user is read after Post, once the new row has its key.
        return user_->FieldByName("id_user").AsInteger();
    }
    // Places the shared cursor on the parent by key. Pending and Login both depend on this.
    void LocateParent() { ASSERT_TRUE(user_->FindKey({platform::db::Value(parentId_)})); }
    std::string Pending() {
        LocateParent();
        // damagepass holds the pending unlock code, and it is empty when no code is pending.
        return user_->FieldByName("damagepass").AsString();
    }
    TLoginMatch Login(const std::string& typed) {
        LocateParent();
        // The key reaches CheckPassword through a callback that returns the test key.
        return CheckPassword(*user_, typed, [] { return std::string(kUnlockKey); });
    }

    void InstallMailProgram(int exitCode) {
        std::string script = bin_ + "/xdg-email";
        // The script prints each argument on its own line and appends the text of any argument
        // that names an existing file to Attached(). It writes to a .part file and renames it at
        // the end, so Recorded() appears only when complete and Sent never reads it half written.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                              << "[ -f \"$a\" ] && cat \"$a\" >> " << Attached() << "; done > "
                              << Recorded() << ".part; mv " << Recorded() << ".part " << Recorded()
                              << "\nexit " << exitCode << "\n";
        ::chmod(script.c_str(), 0755);
    }
    // The mail program is not waited for: what it was handed, once it ran.
    std::string Sent() const {
        // Polls for the record file, because the mail program is launched without being waited
        // for.
        testing_support::WaitUntil([&] { return std::filesystem::exists(Recorded()); });
        return testing_support::ReadFile(Recorded());
    }
    std::string Recorded() const { return root_ + "/args.txt"; }
    std::string Attached() const { return root_ + "/attached.txt"; }

    // Runs root's command; its output without the line end, or "exit N".
    static std::string Unlock(const std::string& code) {
        // The code is passed to the built vigilor-unlock inside single quotes.
        std::string command = testing_support::BuiltBinary("vigilor-unlock") + " '" + code + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        std::array<char, 128> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            out += buffer.data();
        int status = ::pclose(pipe);
        // A nonzero status becomes "exit N" so that failures compare as strings. Otherwise only
        // the first line of output is kept.
        if (status != 0)
            return "exit " + std::to_string(WEXITSTATUS(status));
        return out.substr(0, out.find('\n'));
    }

    db_test::DbSandbox dbSandbox_;
    std::unique_ptr<platform::db::Database> db_ = dbSandbox_.Open();
    std::unique_ptr<Table> user_;
    int parentId_ = 0;
    ui_test::TRecordingFormsVariant variant_;
    // The installation folder inside the sandbox.
    std::string root_ = std::filesystem::path(dbSandbox_.DbDir()).parent_path().string();
    std::string bin_ = root_ + "/bin";
    testing_support::ScopedPathPrefix path_{bin_};
};

TEST_F(ParentLogin, RightPasswordOpensWrongAndEmptyDoNot) {
    EXPECT_EQ(Login("tajne"), TLoginMatch::lmPassword);
    // CheckPassword compares the text exactly as given, so "Tajne" fails. The empty text fails
    // too, since no emergency password is pending.
    EXPECT_EQ(Login("Tajne"), TLoginMatch::lmNone);
    EXPECT_EQ(Login("zle"), TLoginMatch::lmNone);
    EXPECT_EQ(Login(""), TLoginMatch::lmNone); // no emergency password pending
}

TEST_F(ParentLogin, UnlockCodeRoundTripThroughRootsCommandOpensTheConsoleOnce) {
    LocateParent();
    std::string code = RequestUnlockCode(*user_);
    // A code is 22 lowercase hex digits. The emergency password from root's command has the form
    // ddd-ddd-ddd.
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9a-f]{22}"))) << code;

    std::string emergency = Unlock(code);
    ASSERT_TRUE(std::regex_match(emergency, std::regex("[0-9]{3}-[0-9]{3}-[0-9]{3}"))) << emergency;
    EXPECT_EQ(Pending(), code) << "only the code is stored, never its password";

    // The emergency password logs in once and clears the pending code. A second try fails, while
    // the normal password still works.
    EXPECT_EQ(Login(emergency), TLoginMatch::lmEmergency);
    EXPECT_EQ(Pending(), "");
    EXPECT_EQ(Login(emergency), TLoginMatch::lmNone);
    EXPECT_EQ(Login("tajne"), TLoginMatch::lmPassword);
}

TEST_F(ParentLogin, TheCodeIsUselessWithoutTheInstallationsKey) {
    LocateParent();
    std::string code = RequestUnlockCode(*user_);
    std::string emergency = Unlock(code);
    // The same code with another key gives a different password. The command exits 1 for text that
    // is not a code and for a code missing its first two digits.
    EXPECT_NE(EmergencyPasswordOf(code, "another key of 32 characters ..."), emergency);
    EXPECT_EQ(Unlock("not-a-code"), "exit 1");
    EXPECT_EQ(Unlock(code.substr(2)), "exit 1");
}

// Anyone at the login dialog may ask for a code: a request gives the pending
// code again, so it never takes away the one the parent is about to use.
TEST_F(ParentLogin, ARequestKeepsThePendingCodeAndALoginClearsIt) {
    LocateParent();
    std::string first = RequestUnlockCode(*user_);
    LocateParent();
    // A second request made while a code is pending returns that same code.
    EXPECT_EQ(RequestUnlockCode(*user_), first);
    std::string emergency = Unlock(first);
    // A normal password login also clears the pending code. Its emergency password then stops
    // working, and the next request makes a new code.
    EXPECT_EQ(Login("tajne"), TLoginMatch::lmPassword);
    EXPECT_EQ(Pending(), "");
    LocateParent();
    EXPECT_NE(RequestUnlockCode(*user_), first) << "a new code once the old one is cleared";
    EXPECT_EQ(Login(emergency), TLoginMatch::lmNone) << "the cleared code's password is gone";
    EXPECT_TRUE(variant_.Messages.isEmpty());
}

// However many codes and their passwords are seen, nothing ties them to the
// key: no key stream lies under them as under a scrambled code, and every
// code is a new random one.
TEST_F(ParentLogin, CodesTellNothingOfTheKeyOrOfAPassword) {
    std::set<std::string> codes, streams;
    for (int i = 0; i < 10; ++i) {
        LocateParent();
        std::string code = RequestUnlockCode(*user_);
        std::string emergency = Unlock(code);
        ASSERT_EQ(Login(emergency), TLoginMatch::lmEmergency);
        // XorHexDecode combines the password with its code. Over ten rounds the test checks that
        // the result's prefix is never the key and that no two results repeat.
        std::optional<std::string> unscrambled = foundation::XorHexDecode(emergency, code);
        ASSERT_TRUE(unscrambled);
        EXPECT_NE(unscrambled->substr(0, emergency.size()),
                  std::string(kUnlockKey, emergency.size()));
        codes.insert(code);
        streams.insert(*unscrambled);
    }
    EXPECT_EQ(codes.size(), 10u);
    EXPECT_EQ(streams.size(), 10u) << "no common key stream";
}

TEST_F(ParentLogin, WithoutTheKeyRootsCommandFailsClearly) {
    // An empty key makes UnlockCodeKey throw and root's command exit 1.
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                platform::Access::ReadWrite, true,
                                platform::KeyVisibility::RootOnly)
        .WriteString(kUnlockCodeKeyName, "");
    EXPECT_THROW(UnlockCodeKey(), std::runtime_error);
    EXPECT_EQ(Unlock("00"), "exit 1");
}

class LoginDialog : public ParentLogin {
protected:
    void SetUp() override {
        ParentLogin::SetUp();
        // The dialog gets the database, a callback that records each logged-in user, and the key
        // callback.
        dialog_ = std::make_unique<TfrmLoginDlg>(
            *db_, [this](const TUser& User) { logged_.push_back(User); },
            [] { return std::string(kUnlockKey); });
        dialog_->show();
    }
    void Type(const char* Text) {
        auto* edit = Child<QLineEdit>(*dialog_, "edPassword");
        // Clearing the box first makes each Type replace its text instead of adding to it.
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(Text));
    }
    std::unique_ptr<TfrmLoginDlg> dialog_;
    std::vector<TUser> logged_;
};

TEST_F(LoginDialog, ListsParentsOnlyAndLogsTheChosenParentIn) {
    auto* names = Child<QComboBox>(*dialog_, "cbName");
    // Only parent rows are listed, so the child Ala does not appear.
    ASSERT_EQ(names->count(), 1);
    EXPECT_EQ(names->currentText(), "Mama");
    EXPECT_EQ(dialog_->windowTitle(), "Autoryzacja rodzica");
    Type("tajne");
    // Pressing Return in the password box acts as OK.
    QTest::keyClick(Child<QLineEdit>(*dialog_, "edPassword"), Qt::Key_Return);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_EQ(logged_[0], (TUser{"Mama", parentId_}));
    EXPECT_TRUE(variant_.Messages.isEmpty());
}

TEST_F(LoginDialog, ThePasswordShowsAsStars) {
    Type("tajne");
    EXPECT_EQ(Child<QLineEdit>(*dialog_, "edPassword")->displayText(), "*****");
}

TEST_F(LoginDialog, AWrongPasswordStaysOpenWithAnEmptyEditAndCapitalsArriveLowered) {
    Type("TAJNE");
    EXPECT_EQ(Child<QLineEdit>(*dialog_, "edPassword")->text(), "tajne");
    // The stored hash is switched to "Tajne". Typed capitals arrive lowered, so the box holds
    // "tajne" and OK now fails.
    user_->FindKey({platform::db::Value(parentId_)});
    user_->Edit();
    user_->FieldByName("password").SetAsString(testing_support::FixturePasswordHash("Tajne"));
    user_->Post();
    Child<QPushButton>(*dialog_, "btnOk")->click();
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8("Hasło nieprawidłowe!")});
    // A wrong password empties the box, and the dialog stays open with no login.
    EXPECT_TRUE(Child<QLineEdit>(*dialog_, "edPassword")->text().isEmpty());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(logged_.empty());
}

TEST(LoginDelay, GrowsFromTheFourthFailureUpToABound) {
    struct {
        int failures;
        long seconds;
    } cases[] = {{0, 0}, {2, 0}, {3, 15}, {4, 30}, {8, 480}, {9, 900}, {40, 900}, {1000000, 900}};
    for (const auto& c : cases)
        EXPECT_EQ(LoginDelayAfter(c.failures), c.seconds) << c.failures;
}

// Failed tries are counted where only root reads and writes, for the whole
// installation: past three failures the next try waits, whatever password
// it brings, in this dialog as in a new one; once the wait is over the right
// password opens and the count starts again.
TEST_F(LoginDialog, FailedTriesAreSlowedAndANewDialogDoesNotResetThem) {
    const QString wrong = QString::fromUtf8("Hasło nieprawidłowe!");
    for (int i = 0; i < 3; ++i) {
        Type("zle");
        Child<QPushButton>(*dialog_, "btnOk")->click();
    }
    EXPECT_EQ(variant_.Messages, (QStringList{wrong, wrong, wrong}));
    // A new dialog reads the same count. After three failures even the right password is refused
    // there, with the 15 s wait message.
    TfrmLoginDlg second(
        *db_, [this](const TUser& User) { logged_.push_back(User); },
        [] { return std::string(kUnlockKey); });
    Child<QLineEdit>(second, "edPassword")->setText(QStringLiteral("tajne"));
    Child<QPushButton>(second, "btnOk")->click();
    EXPECT_TRUE(logged_.empty()) << "the right password waits too";
    ASSERT_EQ(variant_.Messages.size(), 4);
    EXPECT_EQ(variant_.Messages[3], QString::fromUtf8(kLoginThrottleText).arg(15));
    // The process run as nobody returns 0 only when it can read the count, so any other result
    // means it cannot.
    EXPECT_NE(testing_support::RunAsNobody([] {
                  return platform::RegistryKey::Open(platform::Hive::LocalMachine,
                                                     kLoginThrottleKey, platform::Access::Read,
                                                     false)
                                 .ReadString("Failures")
                                 .has_value()
                             ? 0
                             : 1;
              }),
              0)
        << "a child can neither read nor reset the count";

    // Moving LastFailure 15 s into the past ends the wait. The right password then opens and the
    // count starts again, with no wait before the next login.
    platform::RegistryKey::Open(platform::Hive::LocalMachine, kLoginThrottleKey,
                                platform::Access::ReadWrite, false)
        .WriteString("LastFailure", std::to_string(std::time(nullptr) - 15));
    Type("tajne");
    Child<QPushButton>(*dialog_, "btnOk")->click();
    EXPECT_EQ(logged_.size(), 1u);
    EXPECT_EQ(SecondsBeforeNextLogin(std::time(nullptr)), 0);
}

TEST_F(LoginDialog, TheEmergencyPasswordWarnsOnceAndOpensOnce) {
    LocateParent();
    // Requests a code, has root's command turn it into the emergency password, and types that
    // password.
    std::string emergency = Unlock(RequestUnlockCode(*user_));
    Type(emergency.c_str());
    Child<QPushButton>(*dialog_, "btnOk")->click();
    // The only message is the reminder shown after an emergency login. The login happens and the
    // password is used up.
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(kEmergencyPasswordReminder)});
    EXPECT_EQ(logged_.size(), 1u);
    EXPECT_EQ(Login(emergency), TLoginMatch::lmNone);
}

TEST_F(ParentLogin, ForgotPassWindowShowsTheCodeAndMailsItToTheMaker) {
    InstallMailProgram(0);
    TfrmForgotPass window;
    // FParams carries the code that the window shows and mails.
    window.FParams = QString::fromLatin1("0a1b2c");
    ASSERT_TRUE(window.CanShow());
    EXPECT_EQ(Child<QLabel>(window, "labUnlockCode")->text(), "0a1b2c");
    Child<QPushButton>(window, "btnSendMail")->click();
    std::string args = Sent();
    EXPECT_NE(args.find("Odzyskanie zapomnianego hasła"), std::string::npos) << args;
    EXPECT_NE(args.find("Kod odblokowujący: 0a1b2c"), std::string::npos) << args;

    // A mail program that exits with 3 is ignored, and no message is recorded.
    InstallMailProgram(3); // a failing mail program ends the send silently
    Child<QPushButton>(window, "btnSendMail")->click();
    EXPECT_TRUE(variant_.Messages.isEmpty());

    TfrmForgotPass empty;
    // An empty code makes CanShow throw.
    empty.FParams = QString();
    EXPECT_THROW(empty.CanShow(), foundation::Exception);
}

TEST_F(ParentLogin, FeedbackAttachesTheSystemInformationAndRemovesItAfterwards) {
    InstallMailProgram(0);
    // The system lines are written to a sysinfo.txt under root_ and attached to the mail. The file
    // is gone afterwards.
    SendFeedback("Pytanie", "Treść listu", {"OS info:", "Debian"}, root_);
    std::string args = Sent();
    EXPECT_NE(args.find("Pytanie"), std::string::npos) << args;
    EXPECT_NE(args.find("Treść listu"), std::string::npos) << args;
    EXPECT_EQ(testing_support::ReadFile(Attached()), "OS info:\nDebian\n");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/sysinfo.txt"));

    // Removing both records makes the next Sent wait for a new run.
    std::filesystem::remove(Attached());
    std::filesystem::remove(Recorded());
    SendFeedback("Bez informacji", "List", {}, root_);
    EXPECT_NE(Sent().find("Bez informacji"), std::string::npos);
    // With no system lines nothing is attached. FeedbackText ends the subject and the body each
    // with a line end.
    EXPECT_FALSE(std::filesystem::exists(Attached()));
    EXPECT_EQ(FeedbackText("Temat", "List", {}), "Temat\nList\n");
}

TEST_F(ParentLogin, FeedbackWindowReportsAMissingMailProgramAndStaysOpen) {
    ::setenv("PATH", bin_.c_str(), 1); // no mail program at all
    TfrmSendErrorMail window(root_);
    window.show();
    Child<QCheckBox>(window, "chbSendOsInfo")->setChecked(false);
    Child<QLineEdit>(window, "tbSubject")->setText("Temat");
    Child<QPushButton>(window, "btnSend")->click();
    // The failure is reported, the window stays open, and no sysinfo file is left behind.
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(kFeedbackFailedText)});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(std::filesystem::exists(root_ + "/sysinfo.txt"));

    variant_.Messages.clear();
    InstallMailProgram(0);
    // Once the mail program exists, the same window sends, reports success and closes.
    Child<QPushButton>(window, "btnSend")->click();
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(kFeedbackSentText)});
    EXPECT_FALSE(window.isVisible());
}

TEST(AboutBox, NeverUpdatedDatabaseAndMissingOrUnversionedFiles) {
    // A last update date of 0 shows "brak". Lines end with "\r\n", and the text ends with an empty
    // line.
    EXPECT_EQ(AboutDetails({"Vigilor", "1.0.13", "1.0.13.0", "1.0", 0}),
              "Wersja: 1.0.13 [1.0.13.0] \r\nBaza danych: 1.0\r\nOstatnia aktualizacja: "
              "brak\r\n\r\n");
    // A missing file shows "brak!". A binary with no version shows dashes in its place, followed
    // by more text.
    EXPECT_EQ(AboutFileRow("/nonexistent/vigilor", "Vigilor"), "Vigilor \tbrak! - ");
    QString row = AboutFileRow(testing_support::BuiltBinary("vigilor-unlock"), "iVnetlay");
    EXPECT_TRUE(row.startsWith("iVnetlay \t----------- - ")) << row.toStdString();
    EXPECT_GT(row.size(), QString("iVnetlay \t----------- - ").size());
    // The list has nine files, with Vigilor first and Vnetf last.
    auto files = AboutFiles("/opt/vigilor/", "/opt/vigilor/");
    ASSERT_EQ(files.size(), 9u);
    EXPECT_EQ(files.front().first, "Vigilor");
    EXPECT_EQ(files.back().first, "Vnetf");
}

// Every file row is in sight without scrolling, as the box first opens.
TEST(AboutBox, ShowsEveryFileRow) {
    TfrmAboutProgram about;
    about.FillFileList("/opt/vigilor/", "/opt/vigilor/");
    about.show();
    // Events are processed so the memo is laid out before its scroll bar is read.
    QApplication::processEvents();
    QPlainTextEdit& memo = *about.Form().memDetails;
    EXPECT_EQ(memo.blockCount(), 9);
    // A zero scroll range, with the end of the last row inside the viewport, means all nine rows
    // are visible.
    EXPECT_EQ(memo.verticalScrollBar()->maximum(), 0);
    QTextCursor last(memo.document()->lastBlock());
    last.movePosition(QTextCursor::EndOfBlock);
    EXPECT_TRUE(memo.viewport()->rect().contains(memo.cursorRect(last)));
}

// One version number for the system: the console's, its files' and the
// report's subjects are the project's.
TEST(AboutBox, EveryVersionShownIsTheSystemsOneNumber) {
    const QString version = QString::fromLatin1(foundation::kVigilorVersion);
    EXPECT_EQ(QString::fromLatin1(kConsoleVersion), version);
    EXPECT_EQ(QString::fromStdString(foundation::TQMApp::GetFileVersion()), version);
    // The first line of AboutDetails shows the console version with the file version in brackets,
    // and both equal the system version.
    EXPECT_EQ(AboutDetails({"Vigilor", kConsoleVersion,
                            QString::fromStdString(foundation::TQMApp::GetFileVersion()), "1.0", 0})
                  .section(QStringLiteral(" \r\n"), 0, 0),
              QStringLiteral("Wersja: %1 [%1]").arg(version));
    // Each program's error report subject carries that same version.
    for (const char* program : {"Vigilor", "VigilorTray", "VigilorUpdate"})
        EXPECT_EQ(foundation::ui::ReportSubject(program),
                  QStringLiteral("%1 %2 - informacja o błędzie").arg(program, version));
}

class CategoryDialog : public ParentLogin {
protected:
    void SetUp() override {
        ParentLogin::SetUp();
        userurl_ = std::make_unique<Table>(*db_, "userurl", Access::ReadWrite);
    }
    // The category of the stored block rows.
    std::vector<std::string> Categories() {
        std::vector<std::string> result;
        // Walks the table from First to Eof and collects the category of each row in the table's
        // order.
        for (userurl_->First(); !userurl_->Eof(); userurl_->Next())
            result.push_back(userurl_->FieldByName("category").AsString());
        return result;
    }
    bool Block(const char* Address, int Category) {
        TfrmKSBlockURL dialog;
        // false opens the block page; true opens the unblock page, as the later test does.
        dialog.Init(*userurl_, QString(), false, true);
        dialog.show();
        // A negative category leaves the dialog's own choice.
        if (Category >= 0)
            dialog.SetCategoryIndex(Category);
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtTypedURLBlock"),
                         QString::fromLatin1(Address));
        Child<QPushButton>(dialog, "btnOk")->click();
        // The result is true only if OK accepted and closed the dialog; a refused address keeps it
        // open.
        return dialog.result() == QDialog::Accepted;
    }
    std::unique_ptr<Table> userurl_;
};

TEST_F(CategoryDialog, LettersByItemAndAnUnknownIndexRaises) {
    // Indexes 0 to 3 give the letters P, S, V and D. Any other index, -1 included, throws.
    const std::pair<int, const char*> kCases[] = {{0, "P"}, {1, "S"}, {2, "V"}, {3, "D"}};
    for (const auto& [index, letter] : kCases)
        EXPECT_EQ(TfrmKSBlockURL::CategoryLetter(index), letter) << index;
    EXPECT_THROW(TfrmKSBlockURL::CategoryLetter(4), std::runtime_error);
    EXPECT_THROW(TfrmKSBlockURL::CategoryLetter(-1), std::runtime_error);
}

TEST_F(CategoryDialog, BlocksAreFiledUnderTheChosenCategoryPornographyUntouched) {
    ASSERT_TRUE(Block("zle.example.pl", -1));
    ASSERT_TRUE(Block("przemoc.example.pl", 2));
    // The untouched choice files zle.example.pl under P, which is index 0, and index 2 files
    // przemoc.example.pl under V. The table returns the przemoc row first.
    EXPECT_EQ(Categories(), (std::vector<std::string>{"V", "P"}));
}

TEST_F(CategoryDialog, AnAddressWithoutADotKeepsTheDialogOpen) {
    // An address with no dot is refused, and nothing is stored.
    EXPECT_FALSE(Block("localhost", -1));
    EXPECT_TRUE(Categories().empty());
}

TEST_F(CategoryDialog, TheUnblockPageHidesTheCategoryAndHelpFollowsThePage) {
    TfrmKSBlockURL dialog;
    dialog.Init(*userurl_, QString(), true, true);
    dialog.show();
    // On the unblock page the category group is hidden. Switching to block mode shows it while
    // lblCategory stays hidden, and help asks for the topic of the page in use.
    EXPECT_FALSE(Child<QWidget>(dialog, "rgCategory")->isVisible());
    Child<QPushButton>(dialog, "btnHelp")->click();
    dialog.SetUnblockMode(false);
    EXPECT_TRUE(Child<QWidget>(dialog, "rgCategory")->isVisible());
    EXPECT_FALSE(Child<QWidget>(dialog, "lblCategory")->isVisible());
    Child<QPushButton>(dialog, "btnHelp")->click();
    EXPECT_EQ(variant_.Topics, (QStringList{"idh_tbUnBlock", "idh_tbBlock"}));
}

// The dialog's buttons have the face of every base dialog's buttons in the
// console's skins (their captions aside).
TEST_F(CategoryDialog, ButtonsAreThemedAsEveryDialogs) {
    // TdmMain applies each skin, and PrepareForm readies the reference base dialog under that
    // skin.
    TdmMain dm({}, [](std::exception_ptr) {});
    // Captions are cleared and sizes fixed, so the images compare only the button's face.
    const auto face = [](QPushButton& Button) {
        Button.setText(QString());
        Button.setFixedSize(80, 26);
        return Button.grab().toImage();
    };
    for (std::uint8_t skin : {1, 3, 5}) {
        SCOPED_TRACE(int(skin));
        dm.ApplySkin(skin);
        foundation::ui::T_frmStdDlg reference;
        dm.PrepareForm(reference);
        reference.show();
        TfrmKSBlockURL dialog;
        dialog.Init(*userurl_, QString(), false, true);
        dialog.show();
        QApplication::processEvents();
        // The default button and the others, as the base dialog's OK and Cancel.
        const QImage asDefault = face(*reference.btnOk);
        const QImage asOther = face(*reference.btnCancel);
        // The block dialog's OK must match the base dialog's default button, and its other buttons
        // must match the base dialog's Cancel.
        EXPECT_TRUE(face(*Child<QPushButton>(dialog, "btnOk")) == asDefault);
        for (const char* name : {"TeThemeButton1", "btnHelp"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(face(*Child<QPushButton>(dialog, name)) == asOther);
        }
    }
}

} // namespace
} // namespace console

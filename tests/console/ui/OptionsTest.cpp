// The options dialog on a real database and settings file: the password
// rules and the named transaction around them, the proxy frame, the
// parent's address lists with the category block dialog, the stamp that
// tells the filters, and the update history.
#include "console/core/NamedTransactions.h"
#include "console/core/OptionsSettings.h"
#include "console/core/ParentPassword.h"
#include "console/core/UserAddressList.h"
#include "console/core/ui/TVigilorApp.h"
#include "console/ui/TfraProxySettings.h"
#include "console/ui/TfrmKSBlockURL.h"
#include "console/ui/TfrmOptions.h"
#include "console/ui/TfrmUpdateHistory.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "platform/db/Table.h"
#include "platform/process/Process.h"
#include "platform/shm/SharedMemory.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/FixturePassword.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/foundation/ui/ChildWidget.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/foundation/ui/RecordingFormsVariant.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console {
namespace {

using ui_test::Child;

using platform::db::Access;
using platform::db::Table;

// Each case runs CheckNewPassword on the two boxes. stored receives the text that would be saved,
// and it stays empty whenever the check refuses.
TEST(NewPassword, RulesOfTheTwoBoxes) {
    struct Case {
        const char* name;
        const char* pass1;
        const char* pass2;
        TNewPasswordCheck check;
        const char* stored;
    };
    // Both boxes are trimmed and lowered before they are compared, so "  abcde\t" and " abcde "
    // both give "abcde". Length counts characters, not bytes, so "żółw" (seven bytes) counts as
    // four and is too short. Text that is empty or only blanks after trimming gives npEmpty, not
    // npTooShort.
    const Case cases[] = {
        {"five characters", "abcde", "abcde", TNewPasswordCheck::npAccepted, "abcde"},
        {"four even when equal", "abcd", "abcd", TNewPasswordCheck::npTooShort, ""},
        {"blanks trimmed", "  abcde\t", " abcde ", TNewPasswordCheck::npAccepted, "abcde"},
        {"blanks do not count", "  abcd  ", "abcd", TNewPasswordCheck::npTooShort, ""},
        {"mixed case lower", "AbCdEf", "abcdef", TNewPasswordCheck::npAccepted, "abcdef"},
        {"Polish capitals lower", "ŻÓŁWIE", "żółwie", TNewPasswordCheck::npAccepted, "żółwie"},
        {"Polish letters count once", "żółw", "żółw", TNewPasswordCheck::npTooShort, ""},
        {"empty", "", "", TNewPasswordCheck::npEmpty, ""},
        {"only blanks", "   ", "   ", TNewPasswordCheck::npEmpty, ""},
        {"different", "abcdef", "abcdeg", TNewPasswordCheck::npDifferent, ""},
    };
    for (const Case& c : cases) {
        std::string stored;
        EXPECT_EQ(CheckNewPassword(c.pass1, c.pass2, stored), c.check) << c.name;
        EXPECT_EQ(stored, c.stored) << c.name;
    }
}

TEST(ProxyRecordTexts, PortAndLengths) {
    struct Case {
        const char* port;
        std::int32_t stored;
        const char* shown;
    };
    // The port text is trimmed and then parsed, so " 80 " gives 80. The texts "", "-", "8o" and a
    // number too large for int32 all give -1. "-5" is stored as -5 but shown empty, just as -1 is.
    const Case cases[] = {
        {"8080", 8080, "8080"},  {"", -1, ""},   {" 80 ", 80, "80"}, {"-", -1, ""},
        {"99999999999", -1, ""}, {"8o", -1, ""}, {"-5", -5, ""}};
    for (const Case& c : cases) {
        const foundation::ProxyRecord proxy = MakeProxyRecord({true, "proxy", c.port, "jan", "x"});
        EXPECT_EQ(proxy.FPort, c.stored) << c.port;
        EXPECT_EQ(ProxyTexts(proxy).Port, c.shown) << c.port;
    }
    // Seventy "ź" make 140 bytes. The server text comes back cut to 128 bytes, which here is
    // exactly 64 whole characters.
    std::string longText;
    for (int i = 0; i < 70; ++i)
        longText += "ź";
    const foundation::ProxyRecord proxy = MakeProxyRecord({false, longText, "", longText, "hasło"});
    EXPECT_EQ(ProxyTexts(proxy).Server, longText.substr(0, 128)) << "64 two-byte characters";
    EXPECT_EQ(ProxyTexts(proxy).Password, "hasło");
    EXPECT_FALSE(ProxyTexts(proxy).Enabled);
}

// A sandboxed installation: table user with the parent "Mama" (password
// "tajne"), the settings file beside the database, a stand-in xdg-open
// first in PATH that records its arguments.
class Options : public ::testing::Test {
protected:
    // The recording forms variant is installed first, so every message box and help call in a test
    // is captured instead of shown. The parent row holds the fixture hash of "tajne".
    void SetUp() override {
        foundation::ui::SetStdFormsVariant(&variant_);
        Table user(*db_, "user", Access::ReadWrite);
        user.Append();
        user.FieldByName("name").SetAsString("Mama");
        user.FieldByName("password").SetAsString(testing_support::FixturePasswordHash("tajne"));
        user.FieldByName("parent").SetAsBoolean(true);
        user.Post();
        std::filesystem::create_directories(bin_);
        // opened_ is the file the recording program writes its arguments to once it runs.
        opened_ = testing_support::PlaceRecordingProgram(bin_ + "/xdg-open");
    }
    // The variant is cleared so that no pointer to this fixture's variant_ outlives the fixture.
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }

    // Reads the hash of the first parent row. at(0) throws when no parent row exists.
    std::string StoredPassword() {
        return db_->Query("SELECT password FROM user WHERE parent = 1").rows.at(0).at(0).Text();
    }
    void AddAddress(const std::string& host, const std::string& category, bool allow) {
        Table userurl(*db_, "userurl", Access::ReadWrite);
        userurl.Append();
        userurl.FieldByName("host").SetAsString(host);
        userurl.FieldByName("path").SetAsString("/");
        userurl.FieldByName("document").SetAsString("");
        userurl.FieldByName("category").SetAsString(category);
        userurl.FieldByName("allow").SetAsBoolean(allow);
        userurl.Post();
    }
    // Counts forbidden (false) or allowed (true) rows as they stand in the database, apart from
    // any edits the dialog has not yet written.
    std::int64_t AddressCount(bool allow) {
        return db_->Query("SELECT count(*) FROM userurl WHERE allow = ?", {allow})
            .rows.at(0)
            .at(0)
            .Integer();
    }
    // Shows the dialog in its transaction; Act works on it and closes it.
    bool Show(std::function<void(TfrmOptions&)> Act, bool openAtProxy = false) {
        // The answer is registered before the dialog opens, because ShowOptionsDialog blocks in
        // its modal loop and Act then runs inside it. The returned bool says whether the dialog
        // was confirmed.
        ui_test::AnswerNextModal(
            [Act](QWidget& window) { Act(dynamic_cast<TfrmOptions&>(window)); });
        return ShowOptionsDialog(*db_, transactions_, settings_, openAtProxy);
    }
    // The two theme buttons act as the dialog's OK and Anuluj.
    static void Ok(TfrmOptions& form) { Child<QPushButton>(form, "TeThemeButton1")->click(); }
    static void Cancel(TfrmOptions& form) { Child<QPushButton>(form, "TeThemeButton2")->click(); }
    // Fills both boxes and presses the change button, so CheckNewPassword's rules and the matching
    // message apply at once.
    static void TypePasswords(TfrmOptions& form, const char* first, const char* second) {
        Child<QLineEdit>(form, "tbPass1")->setText(QString::fromUtf8(first));
        Child<QLineEdit>(form, "tbPass2")->setText(QString::fromUtf8(second));
        Child<QPushButton>(form, "btnChangePassword")->click();
    }

    // Member order matters. The sandbox exists before the database it opens, the database before
    // the transactions that use it, and root_ is derived from the sandbox folder.
    db_test::DbSandbox dbSandbox_;
    std::unique_ptr<platform::db::Database> db_ = dbSandbox_.Open();
    NamedTransactions transactions_{*db_};
    std::string root_ = std::filesystem::path(dbSandbox_.DbDir()).parent_path().string();
    foundation::TSettings settings_{root_ + "/Vigilor.cfg"};
    ui_test::TRecordingFormsVariant variant_;
    std::string bin_ = root_ + "/bin";
    // Puts bin_ first in PATH, so the xdg-open found there is the recording program.
    testing_support::ScopedPathPrefix path_{bin_};
    std::string opened_;
};

TEST_F(Options, PasswordChangeLastsOnlyWhenTheDialogIsConfirmed) {
    EXPECT_FALSE(Show([](TfrmOptions& form) {
        TypePasswords(form, "nowehaslo", "nowehaslo");
        Cancel(form);
    }));
    // The confirmation appears even though Anuluj follows, because the change is written inside
    // the dialog's transaction.
    EXPECT_EQ(variant_.Messages, QStringList{QString::fromUtf8(
                                     "Hasło dostępu do programu Vigilor zostało zmienione.")});
    // Anuluj rolls that transaction back, so the old password still verifies and no named
    // transaction is left open.
    EXPECT_TRUE(foundation::VerifyPassword(StoredPassword(), "tajne")) << "Anuluj rolls back";
    EXPECT_TRUE(transactions_.Names().empty());

    EXPECT_TRUE(Show([](TfrmOptions& form) {
        // Blanks and capitals are removed before the boxes are compared, so these two agree. An
        // accepted change empties tbPass1.
        TypePasswords(form, "  NoweHaslo ", " nowehaslo");
        EXPECT_TRUE(Child<QLineEdit>(form, "tbPass1")->text().isEmpty());
        Ok(form);
    }));
    EXPECT_TRUE(foundation::VerifyPassword(StoredPassword(), "nowehaslo"));
    EXPECT_FALSE(foundation::VerifyPassword(StoredPassword(), "tajne"));
    // After OK the transaction is committed and nothing stays open on the connection.
    EXPECT_FALSE(db_->InTransaction());
}

TEST_F(Options, RefusedPasswordsWarnAndChangeNothing) {
    const std::string before = StoredPassword();
    Show([](TfrmOptions& form) {
        // A password that is too short leaves the typed text in place, while two different
        // passwords clear both boxes. Each refusal adds one message, in the order asserted below.
        TypePasswords(form, "abcd", "abcd");
        EXPECT_EQ(Child<QLineEdit>(form, "tbPass1")->text(), QStringLiteral("abcd"));
        TypePasswords(form, "abcdef", "abcdeg");
        EXPECT_TRUE(Child<QLineEdit>(form, "tbPass1")->text().isEmpty());
        EXPECT_TRUE(Child<QLineEdit>(form, "tbPass2")->text().isEmpty());
        TypePasswords(form, "", "");
        // Even OK after three refusals leaves the stored hash as it was, because none of the three
        // was accepted.
        Ok(form);
    });
    EXPECT_EQ(variant_.Messages,
              (QStringList{QString::fromUtf8("Hasło musi mieć przynajmniej 5 znaków."),
                           QString::fromUtf8("Hasła nie są identyczne, wpisz je jeszcze raz."),
                           QString::fromUtf8("Hasło nie zostało wpisane.")}));
    EXPECT_EQ(StoredPassword(), before);
}

TEST_F(Options, TypedPasswordBecomesSmallLetters) {
    Show([](TfrmOptions& form) {
        auto* box = Child<QLineEdit>(form, "tbPass1");
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
        // Keys typed into the box arrive lowered, and the box echoes them as a password.
        QTest::keyClicks(box, QStringLiteral("AbC"));
        EXPECT_EQ(box->text(), QStringLiteral("abc"));
        Cancel(form);
    });
}

TEST_F(Options, NoParentIsAnInternalError) {
    // With no parent row, ChangeParentPassword has no row to change and throws.
    db_->ExecSQL("DELETE FROM user");
    EXPECT_THROW(ChangeParentPassword(*db_, "abcdef"), std::exception);
}

TEST_F(Options, SettingsAndProxyGoToTheFileOnlyThroughOk) {
    EXPECT_FALSE(Show([](TfrmOptions& form) {
        Child<QCheckBox>(form, "chbUpdateExeFiles")->setChecked(true);
        Cancel(form);
    }));
    // Anuluj writes no settings file and leaves the record in memory unchanged.
    EXPECT_FALSE(std::filesystem::exists(settings_.FileName));
    EXPECT_FALSE(settings_.Record.FUpdateExeFiles);

    // The second argument true opens the dialog at the proxy tab. The port box stays disabled
    // until the proxy checkbox is ticked.
    EXPECT_TRUE(Show(
        [](TfrmOptions& form) {
            auto* tabs = Child<QTabWidget>(form, "TabControl");
            EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("tsProxy"));
            auto* enabled = Child<QCheckBox>(form, "chbProxyEnabled");
            auto* port = Child<QLineEdit>(form, "tbPort");
            EXPECT_FALSE(port->isEnabled());
            enabled->click();
            EXPECT_TRUE(port->isEnabled());
            Child<QLineEdit>(form, "tbServer")->setText(QStringLiteral("127.0.0.1"));
            Child<QLineEdit>(form, "tbUserName")->setText(QStringLiteral("rodzic"));
            Child<QLineEdit>(form, "tbPassword")->setText(QString::fromUtf8("hasło"));
            Child<QCheckBox>(form, "chbAutoUpgrade")->setChecked(false);
            Ok(form);
        },
        true));
    foundation::TSettings saved(settings_.FileName);
    EXPECT_FALSE(saved.Record.FAutoUpdateDb);
    EXPECT_TRUE(saved.Record.FProxy.FEnabled);
    EXPECT_EQ(saved.Record.FProxy.FServer.Get(), "127.0.0.1");
    // The port box was left empty, which is saved as -1.
    EXPECT_EQ(saved.Record.FProxy.FPort, -1) << "the port box was left empty";
    EXPECT_EQ(saved.Record.FProxy.FUser.Get(), "rodzic");
    // The saved password is not the UTF-8 text that was typed: the ł is kept as one byte.
    EXPECT_EQ(saved.Record.FProxy.FPassword.Get(), "has\xb3o");

    // The proxy password is no child's to read.
    struct stat st {};
    ASSERT_EQ(::stat(settings_.FileName.c_str(), &st), 0);
    // Only the owner may read or write the file, and a process run as nobody fails to open it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string file = settings_.FileName;
    EXPECT_EQ(
        testing_support::RunAsNobody([&] { return ::open(file.c_str(), O_RDONLY) < 0 ? 0 : 1; }),
        0);

    // Reloading from the file makes the next dialog start from what was saved. Without openAtProxy
    // it opens at the update tab and shows the -1 port as an empty box.
    settings_.Load();
    Show([](TfrmOptions& form) {
        EXPECT_TRUE(Child<QLineEdit>(form, "tbPort")->text().isEmpty());
        EXPECT_EQ(Child<QLineEdit>(form, "tbServer")->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(Child<QTabWidget>(form, "TabControl")->currentWidget()->objectName(),
                  QStringLiteral("tsAktualization"));
        Cancel(form);
    });
}

TEST_F(Options, PortBoxTakesDigitsOnly) {
    // The frame is tested on its own, outside the dialog and its transaction.
    TfraProxySettings frame;
    auto* enabled = Child<QCheckBox>(frame, "chbProxyEnabled");
    enabled->setChecked(true);
    auto* port = Child<QLineEdit>(frame, "tbPort");
    // Letters, the minus sign and blanks are refused key by key, so typing "8a0-8 x" leaves "808".
    QTest::keyClicks(port, QStringLiteral("8a0-8 x"));
    EXPECT_EQ(port->text(), QStringLiteral("808"));
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), QStringLiteral("80"));
    foundation::ProxyRecord proxy{};
    frame.SaveProxy(proxy);
    EXPECT_EQ(proxy.FPort, 80);
}

// A long address takes the width the category leaves, whole when there is
// room; the category name is whole too.
TEST_F(Options, AddressAndCategoryColumnsShareTheWidth) {
    const std::string longAddress = "przemoc-i-gry-bez-konca.example.pl"; // over 250 px
    AddAddress(longAddress, "V", false);
    Show([&](TfrmOptions& form) {
        // Index 1 is the user's sites tab. Processing events lets its tables lay out before their
        // widths are read.
        Child<QTabWidget>(form, "TabControl")->setCurrentIndex(1);
        QCoreApplication::processEvents();
        auto* forbidden = Child<QTableWidget>(form, "grdNotAllowedSites");
        const QHeaderView& columns = *forbidden->horizontalHeader();
        const QFontMetrics metrics(forbidden->font());
        // The two columns together fill the viewport. The address column holds the whole address
        // with its "/", and the category column holds at least the name "przemoc".
        EXPECT_EQ(columns.sectionSize(0) + columns.sectionSize(1), forbidden->viewport()->width());
        EXPECT_GT(metrics.horizontalAdvance(QString::fromStdString(longAddress + "/")), 250);
        EXPECT_GT(columns.sectionSize(0),
                  metrics.horizontalAdvance(QString::fromStdString(longAddress + "/")));
        EXPECT_GE(columns.sectionSize(1), metrics.horizontalAdvance(QStringLiteral("przemoc")));
        Cancel(form);
    });
}

TEST_F(Options, ListsShowTheirRowsAndCategoryNames) {
    // Known letters map to names, so "V" shows as "przemoc". The unknown "X" shows as the letter
    // itself, and an empty category shows empty.
    AddAddress("przemoc.example.pl", "V", false);
    AddAddress("inne.example.pl", "X", false);
    AddAddress("puste.example.pl", "", false);
    AddAddress("szkola.example.pl", "", true);
    Show([](TfrmOptions& form) {
        auto* forbidden = Child<QTableWidget>(form, "grdNotAllowedSites");
        ASSERT_EQ(forbidden->rowCount(), 3);
        // Each address is shown as its host followed by its path "/".
        EXPECT_EQ(forbidden->item(0, 0)->text(), QStringLiteral("przemoc.example.pl/"));
        EXPECT_EQ(forbidden->item(0, 1)->text(), QStringLiteral("przemoc"));
        EXPECT_EQ(forbidden->item(1, 1)->text(), QStringLiteral("X"));
        EXPECT_EQ(forbidden->item(2, 1)->text(), QString());
        auto* allowed = Child<QTableWidget>(form, "grdAllowedSites");
        ASSERT_EQ(allowed->rowCount(), 1);
        EXPECT_EQ(allowed->columnCount(), 1);
        EXPECT_EQ(allowed->item(0, 0)->text(), QStringLiteral("szkola.example.pl/"));

        auto* bar = Child<QScrollBar>(form, "sbNotAllowedSites");
        // The side bar's range follows the row count and its value is the current row plus one.
        // Setting it to 3 selects the last row (2), and choosing row 1 moves it to 2.
        EXPECT_EQ(bar->maximum(), 3);
        bar->setValue(3);
        EXPECT_EQ(forbidden->currentRow(), 2);
        forbidden->setCurrentCell(1, 0);
        EXPECT_EQ(bar->value(), 2);
        Cancel(form);
    });
}

TEST_F(Options, DeleteAsksOnlyWhenThereIsARowAndKeepsItOnNo) {
    AddAddress("szkola.example.pl", "", true);
    AddAddress("gry.example.pl", "P", false);
    AddAddress("czat.example.pl", "S", false);
    // mrNo is set before the first delete, so the question is asked and the row stays.
    variant_.Answer = foundation::ui::mrNo;
    Show([this](TfrmOptions& form) {
        Child<QToolButton>(form, "btnDeleteNotAllowedUrl")->click();
        EXPECT_EQ(variant_.Messages,
                  QStringList{QString::fromUtf8("Czy usunąć zaznaczony adres?")});
        variant_.Answer = foundation::ui::mrYes;
        // After Yes, row 1 is removed. Only gry.example.pl stays forbidden, and the allowed list
        // is untouched.
        Child<QTableWidget>(form, "grdNotAllowedSites")->setCurrentCell(1, 0);
        Child<QToolButton>(form, "btnDeleteNotAllowedUrl")->click();
        auto* forbidden = Child<QTableWidget>(form, "grdNotAllowedSites");
        ASSERT_EQ(forbidden->rowCount(), 1);
        EXPECT_EQ(forbidden->item(0, 0)->text(), QStringLiteral("gry.example.pl/"));
        EXPECT_EQ(Child<QTableWidget>(form, "grdAllowedSites")->rowCount(), 1);
        Ok(form);
    });
    // OK writes the deletion, so the database now holds one address of each kind.
    EXPECT_EQ(AddressCount(false), 1);
    EXPECT_EQ(AddressCount(true), 1);

    db_->ExecSQL("DELETE FROM userurl");
    variant_.Messages.clear();
    // With both lists empty, neither delete button asks anything and the open button launches
    // nothing. No message is recorded and no argument file appears.
    Show([](TfrmOptions& form) {
        Child<QToolButton>(form, "btnDeleteNotAllowedUrl")->click();
        Child<QToolButton>(form, "btnDeleteAllowedUrl")->click();
        Child<QToolButton>(form, "btnOpenNotAllowed")->click();
        Cancel(form);
    });
    EXPECT_TRUE(variant_.Messages.isEmpty()) << "an empty list asks nothing";
    EXPECT_FALSE(std::filesystem::exists(opened_));
}

TEST_F(Options, OpenHandsTheAddressToTheDesktop) {
    AddAddress("gry.example.pl", "P", false);
    Show([](TfrmOptions& form) {
        Child<QToolButton>(form, "btnOpenNotAllowed")->click();
        Cancel(form);
    });
    // The opener is not waited for, so the test polls up to 500 times every 10 ms, about five
    // seconds, for its argument file.
    for (int i = 0; i < 500 && !std::filesystem::exists(opened_); ++i)
        QTest::qWait(10);
    // The address is handed over as an http URL made of the host and the stored path.
    EXPECT_EQ(testing_support::ReadFile(opened_), "http://gry.example.pl/\n");
}

// Both add buttons open the category block dialog on their page; Anuluj of
// the options takes the added rows back.
TEST_F(Options, AddThroughTheBlockDialogIsUndoneByCancel) {
    // Registers the block dialog's answer before the add button opens it. edit names the box on
    // the block or unblock page, and a category of -1 leaves the dialog's own choice.
    auto typeAddress = [](const char* edit, const char* address, int category) {
        ui_test::AnswerNextModal([=](QWidget& window) {
            auto& dialog = dynamic_cast<TfrmKSBlockURL&>(window);
            QTest::keyClicks(Child<QLineEdit>(dialog, edit), QString::fromLatin1(address));
            if (category >= 0)
                dialog.SetCategoryIndex(category);
            Child<QPushButton>(dialog, "btnOk")->click();
        });
    };
    EXPECT_FALSE(Show([&](TfrmOptions& form) {
        // Category index 2 files the address under the name "przemoc", as the forbidden list
        // shows.
        typeAddress("edtTypedURLBlock", "przemoc.example.pl", 2);
        Child<QToolButton>(form, "btnAddNotAllowedUrl")->click();
        typeAddress("edtTypedURLUnBlock", "szkola.example.pl", -1);
        Child<QToolButton>(form, "btnAddAllowedUrl")->click();
        auto* forbidden = Child<QTableWidget>(form, "grdNotAllowedSites");
        EXPECT_EQ(forbidden->rowCount(), 1);
        // The cell is read only when the row exists, so a missing row fails the count check alone.
        if (forbidden->rowCount() == 1) {
            EXPECT_EQ(forbidden->item(0, 1)->text(), QStringLiteral("przemoc"));
        }
        EXPECT_EQ(Child<QTableWidget>(form, "grdAllowedSites")->rowCount(), 1);
        Cancel(form);
    }));
    // Anuluj rolls back both added rows.
    EXPECT_EQ(AddressCount(false), 0);
    EXPECT_EQ(AddressCount(true), 0);
}

// The dialog edits a copy: another connection (the agent's) writes at once
// while the dialog is open with a change made, and OK brings in the dialog's
// rows without undoing the other's.
TEST_F(Options, AnotherWriterGoesOnWhileTheDialogIsOpen) {
    AddAddress("czat.example.pl", "S", false);
    // A second connection to the same database writes outside the dialog's transaction.
    auto agent = dbSandbox_.Open();
    EXPECT_TRUE(Show([&](TfrmOptions& form) {
        TypePasswords(form, "nowehaslo", "nowehaslo");
        variant_.Answer = foundation::ui::mrYes;
        Child<QToolButton>(form, "btnDeleteNotAllowedUrl")->click();
        agent->ExecSQL("INSERT INTO userurl (host, path, document, category, allow) "
                       "VALUES ('szkola.example.pl', '/', '', '', 1)");
        EXPECT_EQ(AddressCount(false), 1) << "the dialog's delete is not written yet";
        Ok(form);
    }));
    // OK applies the dialog's delete and its password, and the agent's allowed row is kept.
    EXPECT_EQ(AddressCount(false), 0);
    EXPECT_EQ(AddressCount(true), 1);
    EXPECT_TRUE(foundation::VerifyPassword(StoredPassword(), "nowehaslo"));
}

TEST_F(Options, HelpAndTabFocus) {
    Show([this](TfrmOptions& form) {
        Child<QPushButton>(form, "btnHelp")->click();
        // Help asks the forms variant for the topic frmOptions.
        EXPECT_EQ(variant_.Topics, QStringList{QStringLiteral("frmOptions")});
        auto* tabs = Child<QTabWidget>(form, "TabControl");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        EXPECT_EQ(
            titles,
            (QStringList{QStringLiteral("Aktualizacja"), QString::fromUtf8("Strony użytkownika"),
                         QString::fromUtf8("    Hasło    "), QStringLiteral("Ustawienia Proxy")}));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Opcje programu"));
        // Making the password tab current moves the focus to its first box.
        tabs->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("tsPassword")));
        EXPECT_EQ(form.focusWidget(), Child<QLineEdit>(form, "tbPass1"));
        Cancel(form);
    });
}

// The transaction's frame: nothing is held while the dialog is shown; only
// a confirmed dialog's changes are written, inside "ZRT82", and stamp the
// session's block (the children's filters read that one); a failure while
// they are written rolls them back.
TEST_F(Options, TransactionAppliesAndStampsOnlyWhenConfirmed) {
    // Opens the session-scope shared block unmapped. stamp reads the settings stamp by its offset
    // in SharedBlock.
    platform::SharedMemory session;
    session.Open(foundation::kSharedBlockName, sizeof(foundation::SharedBlock),
                 platform::SharedMemory::View::Unmapped, platform::NameScope::Session);
    auto stamp = [&] {
        std::int32_t value = 0;
        session.Read(offsetof(foundation::SharedBlock, FSettingsStamp), &value, sizeof value);
        return value;
    };
    // shown(confirmed) returns the function that runs where the dialog would be shown. It checks
    // that no transaction is open at that point, then reports the given answer.
    auto shown = [&](bool confirmed) {
        return [&, confirmed] {
            EXPECT_FALSE(db_->InTransaction()) << "nothing held while the dialog is open";
            return confirmed;
        };
    };
    // addRow runs as the apply step, and inside it the only named transaction open is "ZRT82".
    auto addRow = [&] {
        AddAddress("gry.example.pl", "P", false);
        EXPECT_EQ(transactions_.Names(), std::vector<std::string>{"ZRT82"});
    };
    std::int32_t none = 0;
    bool applied = false;
    // An unconfirmed dialog never calls apply and leaves the stamp at zero.
    EXPECT_FALSE(RunInOptionsTransaction(transactions_, shown(false), [&] { applied = true; }));
    EXPECT_FALSE(applied);
    EXPECT_EQ(stamp(), none);

    // A throwing apply step is rethrown after its row is rolled back. The named transaction is
    // closed and the stamp stays unchanged.
    EXPECT_THROW(RunInOptionsTransaction(transactions_, shown(true),
                                         [&] {
                                             addRow();
                                             throw std::runtime_error("failed");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(AddressCount(false), 0);
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_TRUE(transactions_.Names().empty());
    EXPECT_EQ(stamp(), none);

    const std::uint32_t before = platform::GetTickCount();
    EXPECT_TRUE(RunInOptionsTransaction(transactions_, shown(true), addRow));
    EXPECT_EQ(AddressCount(false), 1);
    // The stamp is the tick count at the time of applying. Unsigned subtraction keeps the
    // difference right across a wrap, and it must be under 60000 ms.
    EXPECT_LT(static_cast<std::uint32_t>(stamp()) - before, 60000u) << "the tick count";
    EXPECT_NE(stamp(), none);
    EXPECT_TRUE(transactions_.Names().empty());
}

TEST_F(Options, UpdateHistoryShowsTheVersionRowsAndAReport) {
    // The version table is emptied so that only the two rows below are shown, in the order they
    // were inserted.
    db_->ExecSQL("DELETE FROM version");
    db_->ExecSQL("INSERT INTO version (num, date, success, log) VALUES (?, ?, ?, ?)",
                 {"1.0.12", 46000.5, true, "Pobrano url.dif\r\nZainstalowano 12 adresów"});
    db_->ExecSQL("INSERT INTO version (num, date, success, log) VALUES (?, ?, ?, ?)",
                 {"1.0.13", 46010.25, false, "Błąd instalacji pliku"});
    TfrmUpdateHistory history(*db_);
    EXPECT_EQ(history.windowTitle(), QStringLiteral("Historia aktualizacji baz danych"));
    auto* grid = Child<QTableWidget>(history, "grdHistory");
    ASSERT_EQ(grid->rowCount(), 2);
    QStringList headers;
    for (int i = 0; i < grid->columnCount(); ++i)
        headers << grid->horizontalHeaderItem(i)->text();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Rezultat"), QStringLiteral("Wersja"),
                                    QStringLiteral("Data"), QStringLiteral("Raport")}));
    // success shows as "Tak" or "Nie". The report column holds only the first line of the log.
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Tak"));
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("Nie"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("1.0.12"));
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Pobrano url.dif"));
    // Double-clicking any cell of row 0 fills the report box with the full log, its "\r\n" shown
    // as a single line break.
    emit grid->cellDoubleClicked(0, 2);
    EXPECT_EQ(Child<QPlainTextEdit>(history, "memReport")->toPlainText(),
              QString::fromUtf8("Pobrano url.dif\nZainstalowano 12 adresów"));
}

// The first row of a new database has no update date (0): "brak", as the
// about box says, not the day the calendar starts.
TEST_F(Options, UpdateHistoryShowsBrakForAnUpdateWithoutADate) {
    db_->ExecSQL("DELETE FROM version");
    struct Case {
        double date;
        QString shown;
    };
    // Any date below 1 shows "brak", as 0.75 does. 46000.5 shows as ShortDate(46000), so the
    // fraction is dropped.
    const std::vector<Case> cases = {
        {0, QStringLiteral("brak")}, {0.75, QStringLiteral("brak")}, {46000.5, ShortDate(46000)}};
    for (const Case& c : cases)
        db_->ExecSQL("INSERT INTO version (num, date, success, log) VALUES (?, ?, ?, ?)",
                     {"1.0", c.date, true, ""});
    TfrmUpdateHistory history(*db_);
    auto* grid = Child<QTableWidget>(history, "grdHistory");
    ASSERT_EQ(grid->rowCount(), static_cast<int>(cases.size()));
    for (std::size_t row = 0; row < cases.size(); ++row)
        EXPECT_EQ(grid->item(static_cast<int>(row), 2)->text(), cases[row].shown) << row;
}

} // namespace
} // namespace console

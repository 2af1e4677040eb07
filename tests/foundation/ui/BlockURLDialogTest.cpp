// The address-block dialog: address forms, the rows written at each level,
// the unblock list and its cascade.
#include "console/core/Schema.h"
#include "foundation/ui/TfrmBlockURL.h"
#include "platform/db/Database.h"
#include "platform/notify/MessageBox.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/QtPrinters.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {

using foundation::ui::TfrmBlockURL;
using platform::db::Table;

// One userurl row as the tests compare it: host, path, document, category and the allow flag. The
// defaulted equality compares all five fields, so a whole table read by Rows can be checked
// against an expected vector, order included, with one EXPECT_EQ.
struct Row {
    std::string host, path, document, category;
    bool allow = false;
    bool operator==(const Row&) const = default;

    // Lets gtest print a mismatching row as a readable tuple, with the flag shown as allow or
    // block.
    friend void PrintTo(const Row& row, std::ostream* os) {
        *os << "(" << row.host << ", " << row.path << ", " << row.document << ", " << row.category
            << ", " << (row.allow ? "allow" : "block") << ")";
    }
};

// A descendant as the programs make one: it names a category.
class CategoryDialog : public TfrmBlockURL {
public:
    // Every block row the dialog writes in these tests carries this "S". Allow rows for keys with
    // no block row get an empty category, and allow rows made from a listed block keep that
    // block's category.
    QString GetCategory() const override { return QStringLiteral("S"); }
};

// Each test gets its own sandbox with a DB folder and a freshly created userurl table. The table
// is opened once and shared by reference with every dialog the test opens. A log file captures
// message boxes so their texts can be read back.
class BlockURLDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder must exist before the Database is built on it; a fresh sandbox never has it,
        // so mkdir's result is not looked at.
        std::string folder = sandbox_.Root() + "/DB";
        ::mkdir(folder.c_str(), 0755);
        // The variable is set before any dialog can raise a box, and TearDown unsets it so later
        // suites do not write into this sandbox's file.
        boxLog_ = sandbox_.Root() + "/boxes.txt";
        ::setenv(platform::kMessageBoxLogVariable, boxLog_.c_str(), 1);
        // Connect comes before CreateTable, and the table is built from the console schema's
        // userurl definition, so its columns are the ones the dialog writes.
        database_ = std::make_unique<platform::db::Database>(folder, "haslo-testowe");
        database_->Connect(true);
        database_->CreateTable(console::TableDefByName("userurl"));
        table_ = std::make_unique<Table>(*database_, "userurl");
        table_->Open();
    }
    void TearDown() override { ::unsetenv(platform::kMessageBoxLogVariable); }

    // Writes a row that exists before the dialog opens; every field is set between Append and
    // Post.
    void AddRow(const Row& row) {
        table_->Append();
        table_->FieldByName("host").SetAsString(row.host);
        table_->FieldByName("path").SetAsString(row.path);
        table_->FieldByName("document").SetAsString(row.document);
        table_->FieldByName("category").SetAsString(row.category);
        table_->FieldByName("allow").SetAsBoolean(row.allow);
        table_->Post();
    }

    std::vector<Row> Rows() {
        std::vector<Row> rows;
        // An empty index name reads rows without the host index, in the order the expected vectors
        // list them: rows already there first, then rows the dialog appended.
        table_->SetIndex("");
        for (table_->First(); !table_->Eof(); table_->Next())
            rows.push_back({table_->FieldByName("host").AsString(),
                            table_->FieldByName("path").AsString(),
                            table_->FieldByName("document").AsString(),
                            table_->FieldByName("category").AsString(),
                            table_->FieldByName("allow").AsBoolean()});
        // The table is left on idxHost again once the read is done.
        table_->SetIndex("idxHost");
        return rows;
    }

    // The dialog as ShowBlockURLDialog prepares it.
    std::unique_ptr<TfrmBlockURL> Open(const QString& address, bool unblock) {
        // A CategoryDialog rather than the base, so the category "S" is in force; it is handed
        // back as the base type.
        auto dialog = std::make_unique<CategoryDialog>();
        // The last argument is true exactly when no address is given, which shows the
        // typed-address edit, as the tests with an empty address check.
        dialog->Init(*table_, address, unblock, address.isEmpty());
        return dialog;
    }

    // Renders each entry as its text plus " [x]" or " [ ]", so the check states of the whole
    // unblock list, widest scope first, compare as one QStringList.
    static QStringList Items(TfrmBlockURL& dialog) {
        QStringList items;
        auto* list = dialog.findChild<QListWidget*>("chkUnBlockURL");
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text() +
                         (list->item(i)->checkState() == Qt::Checked ? " [x]" : " [ ]");
        return items;
    }
    // Gives the raw item so a test can change its check state and set off the cascade;
    // QListWidget::item returns nullptr past the end.
    static QListWidgetItem* Item(TfrmBlockURL& dialog, int index) {
        return dialog.findChild<QListWidget*>("chkUnBlockURL")->item(index);
    }
    static QString BlockInfo(TfrmBlockURL& dialog) {
        return dialog.findChild<QTextEdit*>("edtBlockInfo")->toPlainText();
    }
    // Reads the whole log again on each call, so the count covers every box raised since SetUp.
    std::vector<platform::CapturedMessageBox> Boxes() const {
        return platform::ReadCapturedMessageBoxes(boxLog_);
    }

    // Members are destroyed in reverse order: the table closes before the database, and both
    // before the sandbox removes its folder.
    testing_support::TestSandbox sandbox_;
    std::string boxLog_;
    std::unique_ptr<platform::db::Database> database_;
    std::unique_ptr<Table> table_;
};

TEST_F(BlockURLDialogTest, TypedMixedCaseWwwAddressGivesTheHostFormsWidestFirst) {
    auto dialog = Open({}, false);
    auto* typed = dialog->findChild<QLineEdit*>("edtTypedURLBlock");
    ASSERT_TRUE(typed->isVisibleTo(dialog.get()));
    QTest::keyClicks(typed, "WWW.Strona.Przyklad.PL");

    EXPECT_EQ(typed->text(), "www.strona.przyklad.pl");
    EXPECT_EQ(dialog->Forms(), QStringList({"pl", "przyklad.pl", "strona.przyklad.pl"}));
    EXPECT_EQ(dialog->GetLevel(), 2);
    EXPECT_EQ(BlockInfo(*dialog),
              "Blokada obejmuje wszystkie strony znajdujące się w domenie strona.przyklad.pl, a "
              "także jej poddomenach (np. blondynki.strona.przyklad.pl)");
    // A successful Apply also accepts the dialog, and ShowBlockURLDialog reads that result as its
    // answer.
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Rows(), std::vector<Row>({{"strona.przyklad.pl", "", "", "S", false}}));
}

TEST_F(BlockURLDialogTest, LevelMarksItsFormRedInTheAddress) {
    // For this address the forms are "pl", "a.pl", "a.pl/x/" and "a.pl/x/p.html", so level 1 is
    // "a.pl".
    auto dialog = Open("http://www.a.pl/x/p.html", false);
    dialog->SetLevel(1);
    QTextEdit* view = dialog->findChild<QTextEdit*>("edtURL");
    ASSERT_EQ(view->toPlainText(), "http://www.a.pl/x/p.html");
    // A QTextCursor reports the format of the character just before its position, so position + 1
    // reads the colour of the character at position.
    auto colourAt = [view](int position) {
        QTextCursor cursor(view->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat().foreground().color();
    };
    // The first and last characters of "a.pl" (form and form + 3) must be red. The scheme's first
    // character and the "/" right after the host stay black.
    int form = view->toPlainText().indexOf("a.pl");
    EXPECT_EQ(colourAt(form), QColor(Qt::red));
    EXPECT_EQ(colourAt(form + 3), QColor(Qt::red));
    EXPECT_EQ(colourAt(0), QColor(Qt::black));
    EXPECT_EQ(colourAt(form + 4), QColor(Qt::black)); // "/x/" is not part of the level
}

// One address with its expected forms, widest first, and its highest level. For a non-empty list
// that is the last index; an empty list also gives 0.
struct FormsCase {
    const char* address;
    QStringList forms;
    int maxLevel;

    friend void PrintTo(const FormsCase& c, std::ostream* os) { *os << c.address; }
};

class AddressFormsTest : public BlockURLDialogTest,
                         public testing::WithParamInterface<FormsCase> {};

TEST_P(AddressFormsTest, AddressGivesItsForms) {
    auto dialog = Open(GetParam().address, false);
    EXPECT_EQ(dialog->Forms(), GetParam().forms);
    EXPECT_EQ(dialog->GetMaxLevel(), GetParam().maxLevel);
    // The info text is there exactly when the address yields at least one form.
    EXPECT_EQ(BlockInfo(*dialog).isEmpty(), GetParam().forms.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressFormsTest,
    testing::Values(
        FormsCase{"http://a.b/x/p.html", {"b", "a.b", "a.b/x/", "a.b/x/p.html"}, 3},
        FormsCase{"http://a.b/", {"b", "a.b"}, 1},                  // "/" adds no path form
        FormsCase{"www.www.a.b/x/", {"b", "a.b", "www.a.b/x/"}, 2}, // a second "www" is no form
        FormsCase{
            "HTTP://Sklep.PL/Koszyk.html?id=7", {"pl", "sklep.pl", "sklep.pl/koszyk.html"}, 2},
        FormsCase{"w", {}, 0}, FormsCase{"www", {}, 0}, FormsCase{"http://ww", {}, 0},
        FormsCase{"intranet", {"intranet"}, 0}));

// "intranet" has a form, but Apply refuses a host of one word.
TEST_F(BlockURLDialogTest, OneWordHostIsRefusedAndTheDialogStaysOpen) {
    auto dialog = Open("intranet", false);
    // -1 is neither Accepted nor Rejected, so finding it unchanged shows the refusal neither
    // accepts nor rejects the dialog.
    dialog->setResult(-1);
    EXPECT_FALSE(dialog->Apply());
    EXPECT_EQ(dialog->result(), -1);
    EXPECT_TRUE(Rows().empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Wprowadzono nieprawidłowy adres WWW !");
}

class LevelRowTest : public BlockURLDialogTest, public testing::WithParamInterface<int> {};

TEST_P(LevelRowTest, EachLevelWritesTheRowOfItsScope) {
    static const Row expected[] = {{"b", "", "", "S", false},
                                   {"a.b", "", "", "S", false},
                                   {"a.b", "/x/", "", "S", false},
                                   {"a.b", "/x/", "p.html", "S", false}};
    auto dialog = Open("http://www.A.b/x/p.html", false);
    dialog->SetLevel(GetParam());
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(), std::vector<Row>({expected[GetParam()]}));
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRowTest, testing::Values(0, 1, 2, 3));

// An allow row with the same key becomes the block instead of getting a second row beside it, and
// its category becomes the dialog's "S".
TEST_F(BlockURLDialogTest, BlockOfAnAllowedKeyTurnsThatRowIntoABlock) {
    AddRow({"a.b", "", "", "", true});
    auto dialog = Open("a.b", false);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(), std::vector<Row>({{"a.b", "", "", "S", false}}));
}

// An unblock with a given address opens on the unblock tab with the address fixed. The list holds
// only the address's own form, checked and not enabled, so it cannot be unchecked. Apply writes it
// as an allow row with an empty category.
TEST_F(BlockURLDialogTest, UnblockOfAnUnlistedAddressListsOnlyItselfCheckedAndFixed) {
    auto dialog = Open("http://nowa.strona.pl/gry/", true);
    ASSERT_EQ(dialog->findChild<QTabWidget*>("pgMain")->currentWidget()->objectName(), "tbUnBlock");
    auto* typed = dialog->findChild<QLineEdit*>("edtTypedURLUnBlock");
    EXPECT_FALSE(typed->isEnabled()) << "a given address cannot be changed";
    EXPECT_EQ(typed->text(), "http://nowa.strona.pl/gry/");
    EXPECT_EQ(Items(*dialog), QStringList({"nowa.strona.pl/gry/ [x]"}));
    EXPECT_FALSE(Item(*dialog, 0)->flags() & Qt::ItemIsEnabled);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(), std::vector<Row>({{"nowa.strona.pl", "/gry/", "", "", true}}));
}

TEST_F(BlockURLDialogTest, UnblockOfATypedHostKeepsItsTextAndWritesTheHostRow) {
    auto dialog = Open({}, true);
    auto* typed = dialog->findChild<QLineEdit*>("edtTypedURLUnBlock");
    ASSERT_TRUE(typed->isEnabled());
    QTest::keyClicks(typed, "www.Gry.pl/");
    EXPECT_EQ(Items(*dialog), QStringList({"www.gry.pl/ [x]"}));
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(), std::vector<Row>({{"gry.pl", "", "", "", true}}));
}

// A block row covering the address is listed unchecked above the address's own form. Checking it
// turns that row into an allow row that keeps its "P", and the address's own allow row is appended
// after it.
TEST_F(BlockURLDialogTest, BlockedDomainIsListedAndCheckingItAllowsItKeepingItsCategory) {
    AddRow({"a.b", "", "", "P", false});
    auto dialog = Open("http://a.b/x/p.html", true);
    EXPECT_EQ(Items(*dialog), QStringList({"a.b [ ]", "a.b/x/p.html [x]"}));
    Item(*dialog, 0)->setCheckState(Qt::Checked);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(),
              std::vector<Row>({{"a.b", "", "", "P", true}, {"a.b", "/x/", "p.html", "", true}}));
}

// With the listed block left unchecked, that row is untouched and only the address's own allow row
// is added.
TEST_F(BlockURLDialogTest, UncheckedBlocksStayBlocked) {
    AddRow({"a.b", "", "", "P", false});
    auto dialog = Open("http://a.b/x/p.html", true);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(),
              std::vector<Row>({{"a.b", "", "", "P", false}, {"a.b", "/x/", "p.html", "", true}}));
}

// When the address's own key already has a block row, the list has that one entry, checked. Apply
// flips the row to allow and keeps "V", with no second row.
TEST_F(BlockURLDialogTest, AllowRowForABlockedKeyKeepsTheBlocksCategory) {
    AddRow({"a.b", "", "", "V", false});
    auto dialog = Open("www.a.b", true);
    EXPECT_EQ(Items(*dialog), QStringList({"a.b [x]"}));
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(), std::vector<Row>({{"a.b", "", "", "V", true}}));
}

// Blocks at three scopes give four entries, widest first. Checking an entry checks every narrower
// one below it. Unchecking one unchecks it and every wider one above it. The address's own entry
// is fixed and stays checked throughout.
TEST_F(BlockURLDialogTest, CheckingAScopeChecksTheNarrowerOnesAndUnchecksTheWiderOnes) {
    AddRow({"b", "", "", "D", false});
    AddRow({"a.b", "", "", "P", false});
    AddRow({"a.b", "/x/", "", "S", false});
    auto dialog = Open("http://a.b/x/p.html", true);
    ASSERT_EQ(Items(*dialog), QStringList({"b [ ]", "a.b [ ]", "a.b/x/ [ ]", "a.b/x/p.html [x]"}));

    Item(*dialog, 1)->setCheckState(Qt::Checked);
    EXPECT_EQ(Items(*dialog), QStringList({"b [ ]", "a.b [x]", "a.b/x/ [x]", "a.b/x/p.html [x]"}));
    Item(*dialog, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(Items(*dialog), QStringList({"b [x]", "a.b [x]", "a.b/x/ [x]", "a.b/x/p.html [x]"}));
    Item(*dialog, 2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(Items(*dialog), QStringList({"b [ ]", "a.b [ ]", "a.b/x/ [ ]", "a.b/x/p.html [x]"}));
    // Only "a.b/x/" and the fixed entry end up checked, so only the "/x/" block turns into an
    // allow row, keeping "S"; "b" and "a.b" stay blocks.
    Item(*dialog, 2)->setCheckState(Qt::Checked);
    ASSERT_TRUE(dialog->Apply());
    EXPECT_EQ(Rows(), std::vector<Row>({{"b", "", "", "D", false},
                                        {"a.b", "", "", "P", false},
                                        {"a.b", "/x/", "", "S", true},
                                        {"a.b", "/x/", "p.html", "", true}}));
}

// The callback receives the prepared dialog and returns its result code, which ShowBlockURLDialog
// turns into its boolean. With an empty address the typed block edit is shown, and setText then
// Apply writes the row. The QPointer going null shows the dialog was deleted before the call
// returned.
TEST_F(BlockURLDialogTest, ShowBlockURLDialogOpensTypedModeForNoAddressAndFreesTheDialog) {
    QPointer<TfrmBlockURL> shown;
    bool typedVisible = false;
    bool accepted = foundation::ui::ShowBlockURLDialog(
        [] { return std::make_unique<CategoryDialog>(); }, {}, false, *table_, 0,
        [&](QDialog& dialog) {
            // The factory makes a CategoryDialog, so the QDialog handed over is a TfrmBlockURL.
            shown = static_cast<TfrmBlockURL*>(&dialog);
            auto* typed = dialog.findChild<QLineEdit*>("edtTypedURLBlock");
            typedVisible = typed->isVisibleTo(&dialog);
            typed->setText("zakazana.pl");
            static_cast<TfrmBlockURL&>(dialog).Apply();
            return dialog.result();
        });
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(typedVisible);
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(Rows(), std::vector<Row>({{"zakazana.pl", "", "", "S", false}}));
}

// A nonzero parent window handle sets the stay-on-top hint and zero does not. The callback only
// reads the flags and returns 0, so nothing is applied.
TEST_F(BlockURLDialogTest, DialogForAnotherProgramsWindowStaysAboveIt) {
    for (platform::ipc::HWND parent : {0u, 77u}) {
        bool onTop = false;
        foundation::ui::ShowBlockURLDialog([] { return std::make_unique<CategoryDialog>(); },
                                           "http://a.pl/", false, *table_, parent,
                                           [&](QDialog& dialog) {
                                               onTop = dialog.windowFlags().testFlag(
                                                   Qt::WindowStaysOnTopHint);
                                               return 0;
                                           });
        EXPECT_EQ(onTop, parent != 0);
    }
}

// The callback's exception leaves ShowBlockURLDialog as the same std::runtime_error, and the
// dialog is deleted on that path too.
TEST_F(BlockURLDialogTest, ShowBlockURLDialogFreesTheDialogWhenItFails) {
    QPointer<QDialog> shown;
    EXPECT_THROW(
        foundation::ui::ShowBlockURLDialog([] { return std::make_unique<CategoryDialog>(); },
                                           "http://a.pl/", true, *table_, 0,
                                           [&](QDialog& dialog) -> int {
                                               shown = &dialog;
                                               throw std::runtime_error("zablokowana tabela");
                                           }),
        std::runtime_error);
    EXPECT_TRUE(shown.isNull());
}

// reject sets the result to Rejected, which ShowBlockURLDialog reports as false; Apply never ran,
// so the table stays empty.
TEST_F(BlockURLDialogTest, CancelledDialogWritesNothing) {
    bool accepted = foundation::ui::ShowBlockURLDialog(
        [] { return std::make_unique<CategoryDialog>(); }, "http://a.pl/", false, *table_, 0,
        [](QDialog& dialog) {
            dialog.reject();
            return dialog.result();
        });
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(Rows().empty());
}

} // namespace

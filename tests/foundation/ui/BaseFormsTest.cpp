// The base forms: parameters, refusing to open, stored positions, and the
// data dialog's whole cycle on a real database table.
#include "foundation/core/Exception.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/T_fraStdFrame.h"
#include "foundation/ui/T_frmStdDBDlg.h"
#include "foundation/ui/ThemeEngine.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/registry/RegistryKey.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ui/ModalAnswer.h"

#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace foundation::ui {
namespace {

using platform::db::EditState;
using platform::db::FieldType;
using testing::HasSubstr;

// Records the messages and answers them with the scripted result.
class TRecordingVariant : public TStdFormsVariant {
public:
    // The root key for stored positions; a form's storage key is this plus a backslash and its
    // object name.
    std::string FormsKey() const override { return "\\SOFTWARE\\Quillmoor\\Test\\Forms"; }
    // Records each message and returns the scripted Answer, so tests can see warnings and choose
    // yes or no at delete confirmations.
    TModalResult Message(const QString& Text, TMsgDlgType, TMsgDlgButtons) override {
        Messages << Text;
        return Answer;
    }
    // Switchable between the two text sets below.
    const TStdFormsTexts& Texts() const override { return *texts; }
    // Read by the data dialog when edit is asked for on a table that is not browsing.
    bool EditOnlyWhileBrowsing() const override { return editOnlyWhileBrowsing; }
    // Decides whether Cancel cancels the table's pending changes or leaves them to the caller.
    bool CancelCancelsChanges() const override { return cancelCancels; }
    // Collects frame life events; the frame test expects exactly "Constructor" then "Destructor".
    void TraceFrame(const char* Routine) override { Traces << QString::fromLatin1(Routine); }

    QStringList Messages;
    QStringList Traces;
    TModalResult Answer = mrOk;
    bool editOnlyWhileBrowsing = true;
    bool cancelCancels = false;
    const TStdFormsTexts* texts = &kConsoleTexts;

    // In order: the empty-table warning, the add, edit and view title suffixes, and the delete
    // question.
    static inline const TStdFormsTexts kConsoleTexts{
        QStringLiteral("Brak rekordów w tabeli!"), QStringLiteral(" (Dodawanie)"),
        QStringLiteral(" (Edycja)"), QStringLiteral(" (Przegląd)"),
        QStringLiteral("Czy na pewno chcesz usunąć dane?")};
    // Same order as the console set; only the view suffix stays Polish.
    static inline const TStdFormsTexts kHelpTexts{
        QStringLiteral("The table has no records!"), QStringLiteral(" (Adding)"),
        QStringLiteral(" (Editing)"), QStringLiteral(" (Przegląd)"),
        QStringLiteral("Are you sure to delete record?")};
};

class BaseFormsTest : public testing::Test {
protected:
    // Installs the recording variant for every form the test opens and uninstalls it before the
    // fixture's variant is destroyed.
    void SetUp() override { SetStdFormsVariant(&variant); }
    void TearDown() override { SetStdFormsVariant(nullptr); }

    testing_support::TestSandbox sandbox;
    TRecordingVariant variant;
};

// A form that remembers how far the show came.
class TProbeForm : public T_frmStdForm {
public:
    TProbeForm() { setObjectName(QStringLiteral("TfrmProbe")); }
    // Counts calls and keeps FParams as seen at that moment, so a test can check parameters are
    // set before CanShow runs.
    bool CanShow() override {
        ++canShowCalls;
        paramsAtCanShow = FParams;
        return allow;
    }
    // Static because ShowStdForm builds its own form, and the test has no handle to that instance.
    static inline int canShowCalls = 0;
    static inline bool allow = true;
    static inline QVariant paramsAtCanShow;
};

// A single, non-list parameter answers every index, and the typed reads accept it.
TEST_F(BaseFormsTest, SingleParameterAnswersEveryIndex) {
    T_frmStdForm form;
    form.FParams = QStringLiteral("abc");
    EXPECT_EQ(form.GetParam(0).toString(), "abc");
    EXPECT_EQ(form.GetParam(7).toString(), "abc");
    EXPECT_EQ(form.GetParamString(3), "abc");
    EXPECT_TRUE(form.HasParams());
}

// List parameters are indexed, and an index past the end raises with BXQ2 or BXQ4. Reading a
// number as Boolean raises BXQ7.
TEST_F(BaseFormsTest, ArrayParametersAreIndexedAndBounded) {
    T_frmStdForm form;
    form.FParams = QVariantList{5, true};
    EXPECT_EQ(form.GetParam(0).toInt(), 5);
    EXPECT_TRUE(form.GetParamBoolean(1));
    EXPECT_EQ(form.GetParamInteger(0), 5);
    EXPECT_THAT([&] { form.GetParam(2); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("BXQ2")));
    EXPECT_THAT([&] { form.GetParamString(2); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("BXQ4")));
    EXPECT_THAT([&] { form.GetParamBoolean(0); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("BXQ7")));
}

// Without parameters, GetParam returns a null variant rather than raising, but typed reads raise.
// The text "5" is not converted, so GetParamInteger raises BXQ6 with its full message.
TEST_F(BaseFormsTest, WithoutParametersEachTypedReadRaises) {
    T_frmStdForm form;
    EXPECT_TRUE(form.GetParam(0).isNull());
    EXPECT_FALSE(form.HasParams());
    EXPECT_THAT([&] { form.GetParamBoolean(0); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("BXQ7")));
    EXPECT_THAT([&] { form.GetParamString(0); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("BXQ4")));
    form.FParams = QStringLiteral("5");
    EXPECT_THAT([&] { form.GetParamInteger(0); },
                testing::ThrowsMessage<foundation::Exception>(
                    HasSubstr("Internal Error with ID: BXQ6 and message: GetParamInteger error")));
}

// A refused form makes ShowStdFormParams return false after exactly one CanShow call.
TEST_F(BaseFormsTest, RefusedFormIsNeverShown) {
    TProbeForm::canShowCalls = 0;
    TProbeForm::allow = false;
    // Returning at all shows that no modal loop ran: nobody would end it.
    EXPECT_FALSE(ShowStdFormParams<TProbeForm>(QVariantList{1, 2}));
    EXPECT_EQ(TProbeForm::canShowCalls, 1);
    EXPECT_EQ(TProbeForm::paramsAtCanShow.toList().size(), 2); // set before CanShow
    TProbeForm::allow = true;
}

TEST_F(BaseFormsTest, ShowAnswersWhetherTheFormEndedWithOk) {
    // AnswerNextModal acts on the next modal form; accept makes Show return true.
    ui_test::AnswerNextModal([](QWidget& w) { static_cast<QDialog&>(w).accept(); });
    EXPECT_TRUE(ShowStdForm<TProbeForm>());
    // Alt+F4 is the form's close action: no OK.
    ui_test::AnswerNextModal(
        [](QWidget& w) { w.findChild<QAction*>(QStringLiteral("actClose"))->trigger(); });
    EXPECT_FALSE(ShowStdForm<TProbeForm>());
}

// With storage active, the geometry is stored under FormsKey plus the object name once the form
// goes out of scope, Width included as text, and the next active form is restored to it.
TEST_F(BaseFormsTest, ActiveStorageKeepsThePositionUnderTheFormsKey) {
    {
        TProbeForm form;
        form.FormStorage.Active = true;
        form.show();
        form.setGeometry(40, 50, 300, 200);
        form.accept();
        EXPECT_EQ(form.FormStorage.Key, "\\SOFTWARE\\Quillmoor\\Test\\Forms\\TfrmProbe");
    }
    const auto key = platform::RegistryKey::Open(platform::Hive::CurrentUser,
                                                 "\\SOFTWARE\\Quillmoor\\Test\\Forms\\TfrmProbe",
                                                 platform::Access::Read, false);
    EXPECT_EQ(key.ReadString("Width"), "300");
    TProbeForm again;
    again.FormStorage.Active = true;
    again.show();
    EXPECT_EQ(again.geometry(), QRect(40, 50, 300, 200));
    // Inactive storage neither restores nor writes.
    TProbeForm other;
    other.show();
    EXPECT_NE(other.geometry(), QRect(40, 50, 300, 200));
}

// The frame sets its own 13-pixel Arial font instead of taking the parent's 30-pixel Courier.
TEST_F(BaseFormsTest, FrameHasItsOwnFontAndTracesItsLife) {
    QWidget parent;
    QFont big(QStringLiteral("Courier"));
    big.setPixelSize(30);
    parent.setFont(big);
    {
        T_fraStdFrame frame(&parent);
        EXPECT_EQ(frame.font().family(), "Arial");
        EXPECT_EQ(frame.font().pixelSize(), 13);
    }
    // The inner scope has already destroyed the frame, so both events are recorded.
    EXPECT_EQ(variant.Traces, (QStringList{"Constructor", "Destructor"}));
}

// ---- The data dialog on a real table ----

class TItemDialog : public T_frmStdDBDlg {
public:
    // The window title is the base to which the dialog appends the action suffix, and the edit
    // lives in ClientArea.
    TItemDialog() {
        setObjectName(QStringLiteral("TfrmItem"));
        setWindowTitle(QStringLiteral("Pozycja"));
        edtName = new QLineEdit(ClientArea());
        edtName->setObjectName(QStringLiteral("edtName"));
    }
    // Fills the edit from the current record of FDataSet, which is the caller's table or the local
    // one.
    void LoadData() override {
        edtName->setText(QString::fromStdString(FDataSet->FieldByName("name").AsString()));
    }
    // An empty name fails validation, so OK neither posts nor closes.
    bool ValidateData() override { return !edtName->text().isEmpty(); }
    // Writes the edit back into the record before the dialog posts it.
    void SaveData() override {
        FDataSet->FieldByName("name").SetAsString(edtName->text().toStdString());
    }
    // Captures FId right after the post, when an added record has its new id.
    void AfterPost() override { idAfterPost = FId; }
    // A null result keeps the dialog on the caller's table; a set static makes it work on that
    // table instead.
    platform::db::Table* LocalTable() override { return local; }

    QLineEdit* edtName;
    // -2 marks that AfterPost never ran.
    int idAfterPost = -2;
    static inline platform::db::Table* local = nullptr;
};

class DataDialogTest : public BaseFormsTest {
protected:
    // Creates a database in the sandbox with an "item" table: an auto-increment id_item, a
    // 40-character name and one index over id_item. source is opened for the tests to use.
    void SetUp() override {
        BaseFormsTest::SetUp();
        const std::string folder = sandbox.Root() + "/db";
        std::filesystem::create_directories(folder);
        database = std::make_unique<platform::db::Database>(folder, "secret");
        database->Connect(true);
        database->CreateTable({"item",
                               {{"id_item", FieldType::AutoInc}, {"name", FieldType::String, 40}},
                               {{"", {"id_item"}, true}}});
        source = std::make_unique<platform::db::Table>(*database, "item");
        source->Open();
    }
    // Clears the static local table, which points at a stack Table of the finished test.
    void TearDown() override {
        TItemDialog::local = nullptr;
        BaseFormsTest::TearDown();
    }
    // Appends and posts through source, so each row gets the next auto-increment id.
    void AddItem(const std::string& name) {
        source->Append();
        source->FieldByName("name").SetAsString(name);
        source->Post();
    }
    // Reads through a separate read-only Table, so the result shows what was stored, not source's
    // pending buffer.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        platform::db::Table t(*database, "item", platform::db::Access::ReadOnly);
        for (t.First(); !t.Eof(); t.Next())
            names.push_back(t.FieldByName("name").AsString());
        return names;
    }

    std::unique_ptr<platform::db::Database> database;
    std::unique_ptr<platform::db::Table> source;
};

// Each of edit, delete and view on an empty table warns once and shows nothing: three warnings in
// all.
TEST_F(DataDialogTest, EmptyTableRefusesEveryActionButAdd) {
    for (std::uint8_t action : {daEdit, daDelete, daView}) {
        EXPECT_FALSE(ShowDBDialog<TItemDialog>(action, *source));
    }
    EXPECT_EQ(variant.Messages, QStringList(3, QStringLiteral("Brak rekordów w tabeli!")));
}

// InitDialog puts the table into Edit and loads the record. A failed validation leaves the dialog
// Rejected and the table still editing; a valid name is posted.
TEST_F(DataDialogTest, EditLoadsValidatesAndPostsTheRecord) {
    AddItem("first");
    source->First();
    TItemDialog dialog;
    ASSERT_TRUE(dialog.InitDialog(daEdit, *source, QVariant()));
    EXPECT_EQ(dialog.windowTitle(), "Pozycja (Edycja)");
    EXPECT_EQ(dialog.edtName->text(), "first");
    EXPECT_EQ(source->State(), EditState::Edit);
    dialog.edtName->clear();
    dialog.btnOk->click(); // validation fails: nothing posted, still open
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(source->State(), EditState::Edit);
    dialog.edtName->setText(QStringLiteral("renamed"));
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Names(), std::vector<std::string>{"renamed"});
}

// Add puts the table into Insert. After the post, FId holds the new auto-increment id, 2 behind
// "first", and AfterPost already sees it.
TEST_F(DataDialogTest, AddKnowsTheNewIdAfterPosting) {
    AddItem("first");
    TItemDialog dialog;
    ASSERT_TRUE(dialog.InitDialog(daAdd, *source, QVariant()));
    EXPECT_EQ(dialog.windowTitle(), "Pozycja (Dodawanie)");
    EXPECT_EQ(source->State(), EditState::Insert);
    dialog.edtName->setText(QStringLiteral("second"));
    dialog.btnOk->click();
    EXPECT_EQ(dialog.idAfterPost, 2);
    EXPECT_EQ(dialog.FId, 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second"}));
}

// Delete asks through Message and returns false either way because no dialog opens. mrNo keeps
// both rows, while mrYes removes the current one, "first".
TEST_F(DataDialogTest, DeleteAsksAndNeverShowsTheDialog) {
    AddItem("first");
    AddItem("second");
    source->First();
    variant.Answer = mrNo;
    EXPECT_FALSE(ShowDBDialog<TItemDialog>(daDelete, *source));
    EXPECT_EQ(Names().size(), 2u);
    variant.Answer = mrYes;
    EXPECT_FALSE(ShowDBDialog<TItemDialog>(daDelete, *source));
    EXPECT_EQ(Names(), std::vector<std::string>{"second"});
    EXPECT_EQ(variant.Messages, QStringList(2, QStringLiteral("Czy na pewno chcesz usunąć dane?")));
}

// With the table already inserting, the console variant starts no edit and adds no suffix. The
// help variant adds the edit suffix but still leaves the table inserting.
TEST_F(DataDialogTest, EditOfAnInsertingTableStartsNoEdit) {
    AddItem("first");
    source->Append();
    TItemDialog dialog;
    ASSERT_TRUE(dialog.InitDialog(daEdit, *source, QVariant()));
    EXPECT_EQ(dialog.windowTitle(), "Pozycja");
    EXPECT_EQ(source->State(), EditState::Insert);
    // The help program's variant names the edit whatever the state.
    variant.editOnlyWhileBrowsing = false;
    variant.texts = &TRecordingVariant::kHelpTexts;
    TItemDialog helpDialog;
    ASSERT_TRUE(helpDialog.InitDialog(daEdit, *source, QVariant()));
    EXPECT_EQ(helpDialog.windowTitle(), "Pozycja (Editing)");
    EXPECT_EQ(source->State(), EditState::Insert);
}

// show() is needed because isVisible is false for any widget of a hidden dialog. View shows only
// Close and leaves the table browsing.
TEST_F(DataDialogTest, ViewShowsOnlyClose) {
    AddItem("first");
    source->First();
    TItemDialog dialog;
    ASSERT_TRUE(dialog.InitDialog(daView, *source, QVariant()));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Pozycja (Przegląd)");
    EXPECT_FALSE(dialog.btnOk->isVisible());
    EXPECT_FALSE(dialog.btnCancel->isVisible());
    EXPECT_TRUE(dialog.btnClose->isVisible());
    EXPECT_EQ(source->State(), EditState::Browse);
}

// 3 is not one of the dialog's actions, so showing raises BXQ1.
TEST_F(DataDialogTest, ActionThreeIsNoAction) {
    AddItem("first");
    EXPECT_THAT([&] { ShowDBDialog<TItemDialog>(3, *source); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("BXQ1")));
}

// By default Cancel leaves the table editing for the caller, who must cancel it here. With
// cancelCancels set, Cancel discards even a change written straight into the field.
TEST_F(DataDialogTest, CancelLeavesOrCancelsThePendingChangesByVariant) {
    AddItem("first");
    source->First();
    {
        TItemDialog dialog;
        ASSERT_TRUE(dialog.InitDialog(daEdit, *source, QVariant()));
        dialog.btnCancel->click();
        EXPECT_EQ(source->State(), EditState::Edit); // for the caller to cancel
        source->Cancel();
    }
    variant.cancelCancels = true;
    TItemDialog dialog;
    ASSERT_TRUE(dialog.InitDialog(daEdit, *source, QVariant()));
    source->FieldByName("name").SetAsString("changed");
    dialog.btnCancel->click();
    EXPECT_EQ(source->State(), EditState::Browse);
    EXPECT_EQ(Names(), std::vector<std::string>{"first"});
}

// The dialog takes the caller's current id, 2 after Last, and finds it in the local table ordered
// by id_item. It then loads, edits and posts there.
TEST_F(DataDialogTest, LocalTableEditsTheCallersRecordById) {
    AddItem("first");
    AddItem("second");
    source->Last();
    platform::db::Table local(*database, "item");
    local.SetIndexFields({"id_item"});
    TItemDialog::local = &local;
    TItemDialog dialog;
    ASSERT_TRUE(dialog.InitDialog(daEdit, *source, QVariant()));
    EXPECT_EQ(dialog.FId, 2);
    EXPECT_EQ(dialog.FDataSet, &local);
    EXPECT_EQ(dialog.edtName->text(), "second");
    dialog.edtName->setText(QStringLiteral("changed"));
    dialog.btnOk->click();
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "changed"}));
}

// The row source stands on is deleted through another Table, so the local lookup fails, a warning
// names the missing record, and no dialog is shown.
TEST_F(DataDialogTest, LocalTableWithoutTheRecordWarns) {
    AddItem("first");
    AddItem("second");
    source->First();
    platform::db::Table local(*database, "item");
    local.SetIndexFields({"id_item"});
    TItemDialog::local = &local;
    platform::db::Table other(*database, "item");
    other.Open();
    other.First();
    other.Delete(); // another user deleted it
    EXPECT_FALSE(ShowDBDialog<TItemDialog>(daEdit, *source));
    ASSERT_EQ(variant.Messages.size(), 1);
    EXPECT_THAT(variant.Messages[0].toStdString(), HasSubstr("Rekord nie może być odnaleziony"));
}

// A local table without index fields cannot be narrowed to the record's id and raises ZRT23. A
// table with no id field raises as soon as add is asked for.
TEST_F(DataDialogTest, SetUpErrorsRaise) {
    AddItem("first");
    // A table without an order cannot be limited to the record's id.
    database->CreateTable({"loose", {{"id_loose", FieldType::Integer}}, {}});
    platform::db::Table unordered(*database, "loose");
    TItemDialog::local = &unordered;
    EXPECT_THAT([&] { ShowDBDialog<TItemDialog>(daEdit, *source); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("ZRT23")));
    TItemDialog::local = nullptr;
    database->CreateTable({"plain", {{"name", FieldType::String, 10}}, {}});
    platform::db::Table plain(*database, "plain");
    plain.Open();
    EXPECT_THAT([&] { ShowDBDialog<TItemDialog>(daAdd, plain); },
                testing::ThrowsMessage<foundation::Exception>(
                    HasSubstr("W datasecie \"plain\" nie znaleziono pola ID!")));
}

} // namespace
} // namespace foundation::ui

#include "foundation/ui/T_frmStdDBDlg.h"

#include "foundation/core/DBUtils.h"
#include "foundation/core/InternalError.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"
#include "platform/db/Table.h"

namespace foundation::ui {

namespace {

using platform::db::EditState;

[[noreturn]] void RaiseNoIdField(const platform::db::Table& Source) {
    RaiseInternalError("ZRT25",
                       "W datasecie \"" + Source.TableName() + "\" nie znaleziono pola ID!");
}

} // namespace

T_frmStdDBDlg::T_frmStdDBDlg(QWidget* Owner) : T_frmStdDlg(Owner) {
    SetSizeable(true);
}

bool T_frmStdDBDlg::ValidateData() {
    return true;
}

void T_frmStdDBDlg::SaveData() {}
void T_frmStdDBDlg::AfterPost() {}
void T_frmStdDBDlg::LoadData() {}

platform::db::Table* T_frmStdDBDlg::LocalTable() {
    return nullptr;
}

void T_frmStdDBDlg::PrepareAdd() {
    if (FDataSet->State() != EditState::Insert)
        FDataSet->Append();
    setWindowTitle(baseCaption_ + StdFormsVariant().Texts().AddCaption);
}

void T_frmStdDBDlg::PrepareEdit() {
    if (StdFormsVariant().EditOnlyWhileBrowsing() && FDataSet->State() != EditState::Browse)
        return;
    if (FDataSet->State() == EditState::Browse)
        FDataSet->Edit();
    setWindowTitle(baseCaption_ + StdFormsVariant().Texts().EditCaption);
}

void T_frmStdDBDlg::PrepareDelete() {
    if (StdFormsVariant().Message(StdFormsVariant().Texts().DeleteQuestion, TMsgDlgType::mtWarning,
                                  mbYes | mbNo) != mrYes)
        return;
    FDataSet->Delete();
    RefreshSource();
}

void T_frmStdDBDlg::PrepareView() {
    setWindowTitle(baseCaption_ + StdFormsVariant().Texts().ViewCaption);
    btnCancel->hide();
    btnOk->hide();
    btnClose->show();
}

void T_frmStdDBDlg::RefreshSource() {
    if (FAction != daView && FSourceDataSet != nullptr)
        RefreshDataSet(*FSourceDataSet);
}

bool T_frmStdDBDlg::PrepareDataSets(std::uint8_t Action) {
    FAction = Action;
    FDataSet = LocalTable();
    bool found = true;
    if (FDataSet != nullptr) {
        FEngineTable = FDataSet;
        if (!FDataSet->Active())
            FDataSet->Open();
        if (FDataSet->IndexFields().empty())
            RaiseInternalError("ZRT23", "Nie ustawione pole IndexFieldNames w lokalnym datasecie!");
        if (Action != daAdd) {
            if (GetIDFieldName(*FSourceDataSet).empty())
                RaiseNoIdField(*FSourceDataSet);
            FId = GetIDValue(*FSourceDataSet);
            FDataSet->SetRange({FId}, {FId});
            if (FDataSet->IsEmpty()) {
                StdFormsVariant().Message(
                    QStringLiteral("Rekord nie może być odnaleziony, prawdopodobnie inny "
                                   "użytkownik skasował ten rekord. Odśwież widok."),
                    TMsgDlgType::mtWarning, mbOK);
                found = false;
            }
        }
    } else {
        FDataSet = FSourceDataSet;
        FEngineTable = FSourceDataSet;
    }
    FIdFieldName = GetIDFieldName(*FDataSet);
    if (FIdFieldName.empty())
        RaiseNoIdField(*FSourceDataSet);
    if (Action != daAdd && found)
        FId = FDataSet->FieldByName(FIdFieldName).AsInteger();
    return found;
}

bool T_frmStdDBDlg::InitDialog(std::uint8_t Action, platform::db::Table& DataSet,
                               const QVariant& Params) {
    if (Action != daAdd && DataSet.IsEmpty()) {
        StdFormsVariant().Message(StdFormsVariant().Texts().NoRecords, TMsgDlgType::mtError, mbOK);
        return false;
    }
    FParams = Params;
    FSourceDataSet = &DataSet;
    if (!PrepareDataSets(Action))
        return false;
    dsMain.DataSet = FDataSet;
    if (Action != daDelete)
        LoadData();
    baseCaption_ = windowTitle();
    switch (Action) {
    case daAdd:
        PrepareAdd();
        break;
    case daEdit:
        PrepareEdit();
        break;
    case daDelete:
        PrepareDelete();
        return false; // a deletion never shows the dialog
    case daView:
        PrepareView();
        break;
    default:
        RaiseInternalError("BXQ1", "Unhandled Action");
    }
    return true;
}

void T_frmStdDBDlg::btnOkClick() {
    if (dsMain.DataSet != nullptr) {
        if (!ValidateData())
            return;
        SaveData();
        FDataSet->Post();
        if (FAction == daAdd)
            FId = GetIDValue(*FDataSet);
        AfterPost();
        if (FAction != daView && FDataSet != FSourceDataSet)
            RefreshSource();
    }
    accept();
}

void T_frmStdDBDlg::btnCancelClick() {
    if (StdFormsVariant().CancelCancelsChanges() && dsMain.DataSet != nullptr)
        dsMain.DataSet->Cancel();
    T_frmStdDlg::btnCancelClick();
}

bool ShowDBDialogInstance(std::unique_ptr<T_frmStdDBDlg> Dialog, std::uint8_t Action,
                          platform::db::Table& DataSet) {
    if (!Dialog->InitDialog(Action, DataSet, QVariant()))
        return false;
    return Dialog->exec() == QDialog::Accepted;
}

} // namespace foundation::ui

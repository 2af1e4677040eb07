#pragma once

// The data dialog: adds, edits, deletes or shows one record of a table. The
// caller passes the action and its table; a dialog that has a table of its
// own (returned by LocalTable, the design's "tblMain") edits the caller's
// record there, found by its id, else it edits the caller's table itself.
// Descendants move the record into their controls (LoadData), check them
// (ValidateData) and move them back (SaveData).

#include "foundation/ui/T_frmStdDlg.h"

#include <cstdint>
#include <string>

namespace platform::db {
class Table;
}

namespace foundation::ui {

enum TDialogAction : std::uint8_t { daAdd = 0, daEdit = 1, daDelete = 2, daView = 4 };

// The table the dialog's controls are bound to.
struct TDataSource {
    platform::db::Table* DataSet = nullptr;
};

class T_frmStdDBDlg : public T_frmStdDlg {
    Q_OBJECT
public:
    explicit T_frmStdDBDlg(QWidget* Owner = nullptr);

    virtual bool ValidateData();
    virtual void PrepareAdd();
    virtual void PrepareEdit();
    virtual void PrepareDelete();
    virtual void PrepareView();
    // False: the dialog is not to be shown. Raises ZRT23, ZRT25, BXQ1.
    virtual bool InitDialog(std::uint8_t Action, platform::db::Table& DataSet,
                            const QVariant& Params);
    virtual void RefreshSource();
    virtual void SaveData();
    virtual void AfterPost();
    virtual void LoadData();

    TDataSource dsMain;
    std::uint8_t FAction = daAdd;
    platform::db::Table* FDataSet = nullptr;
    platform::db::Table* FSourceDataSet = nullptr;
    platform::db::Table* FEngineTable = nullptr;
    std::string FIdFieldName;
    int FId = -1;

public slots:
    // Validates, saves, posts and ends the dialog with OK; a failing post
    // raises and leaves the dialog open with the record in edit.
    void btnOkClick() override;
    // Cancels the pending changes of dsMain's table (the help program binds
    // it to Cancel; the console's Cancel leaves them for the caller).
    void btnCancelClick() override;

protected:
    // The dialog's own table ("tblMain"), nullptr when it has none.
    virtual platform::db::Table* LocalTable();

private:
    bool PrepareDataSets(std::uint8_t Action);
    QString baseCaption_;
};

// Creates the dialog, and shows it modally when InitDialog allows; true when
// it ended with OK. The dialog is freed in every case.
bool ShowDBDialogInstance(std::unique_ptr<T_frmStdDBDlg> Dialog, std::uint8_t Action,
                          platform::db::Table& DataSet);

template <class TDialog> bool ShowDBDialog(std::uint8_t Action, platform::db::Table& DataSet) {
    return ShowDBDialogInstance(std::make_unique<TDialog>(), Action, DataSet);
}

} // namespace foundation::ui

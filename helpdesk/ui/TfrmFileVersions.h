#pragma once

#include "foundation/ui/T_frmStdForm.h"

#include <memory>

namespace Ui {
class TfrmFileVersions;
}

namespace platform::db {
class Database;
class Table;
} // namespace platform::db

namespace helpdesk {

// The versions of the help file with a comment each: one grid on the whole
// table "version". The row after the last one appends a version; Delete
// removes the current one after a question; each changed row is posted when
// it is left, and a row the table refuses stays as typed for correcting.
class TfrmFileVersions : public foundation::ui::T_frmStdForm {
    Q_OBJECT

public:
    explicit TfrmFileVersions(platform::db::Database& HelpDatabase);
    ~TfrmFileVersions() override;
    Ui::TfrmFileVersions& Form() { return *ui; }

public slots:
    void btnCloseClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load();
    void AddEmptyRow();
    // Posts the row; false (and a message) when the table refuses it.
    bool PostRow(int row);
    void DeleteCurrentRow();

    std::unique_ptr<Ui::TfrmFileVersions> ui;
    std::unique_ptr<platform::db::Table> tblVersions_;
    bool loading_ = false;
};

} // namespace helpdesk

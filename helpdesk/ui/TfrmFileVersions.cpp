#include "helpdesk/ui/TfrmFileVersions.h"

#include "foundation/ui/TStdFormsVariant.h"
#include "helpdesk/core/HelpSchema.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"
#include "ui_TfrmFileVersions.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace helpdesk {
namespace {

constexpr int kVersionIdRole = Qt::UserRole + 1;
constexpr int kVersionColumn = 0;
constexpr int kCommentColumn = 1;

} // namespace

TfrmFileVersions::TfrmFileVersions(platform::db::Database& HelpDatabase)
    : ui(std::make_unique<Ui::TfrmFileVersions>()),
      tblVersions_(std::make_unique<platform::db::Table>(HelpDatabase, kVersionTable)) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    ui->grdVersions->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->grdVersions->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmFileVersions::btnCloseClick);
    connect(ui->grdVersions, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                if (previousRow >= 0 && previousRow != row)
                    PostRow(previousRow);
            });
    // FormCreate: open the table and go to its last row (the newest version).
    tblVersions_->Open();
    Load();
}

TfrmFileVersions::~TfrmFileVersions() = default;

void TfrmFileVersions::Load() {
    loading_ = true;
    auto& grid = *ui->grdVersions;
    grid.setSortingEnabled(false);
    grid.setRowCount(0);
    for (tblVersions_->First(); !tblVersions_->Eof(); tblVersions_->Next()) {
        int row = grid.rowCount();
        grid.insertRow(row);
        auto* version = new QTableWidgetItem(
            QString::fromStdString(tblVersions_->FieldByName("filever").AsString()));
        version->setData(kVersionIdRole, tblVersions_->FieldByName("id_version").AsInteger());
        grid.setItem(row, kVersionColumn, version);
        grid.setItem(row, kCommentColumn,
                     new QTableWidgetItem(QString::fromStdString(
                         tblVersions_->FieldByName("filecomment").AsString())));
    }
    grid.setSortingEnabled(true);
    AddEmptyRow();
    if (grid.rowCount() > 1)
        grid.setCurrentCell(grid.rowCount() - 2, kVersionColumn);
    loading_ = false;
}

void TfrmFileVersions::AddEmptyRow() {
    auto& grid = *ui->grdVersions;
    bool sorting = grid.isSortingEnabled();
    grid.setSortingEnabled(false);
    int row = grid.rowCount();
    grid.insertRow(row);
    grid.setItem(row, kVersionColumn, new QTableWidgetItem());
    grid.setItem(row, kCommentColumn, new QTableWidgetItem());
    grid.setSortingEnabled(sorting);
}

bool TfrmFileVersions::PostRow(int row) {
    auto& grid = *ui->grdVersions;
    if (loading_ || row < 0 || row >= grid.rowCount())
        return true;
    QTableWidgetItem* version = grid.item(row, kVersionColumn);
    QTableWidgetItem* comment = grid.item(row, kCommentColumn);
    const bool isNew = !version->data(kVersionIdRole).isValid();
    if (isNew && version->text().isEmpty() && comment->text().isEmpty())
        return true;
    try {
        if (isNew) {
            tblVersions_->Append();
        } else {
            if (!tblVersions_->FindKey({version->data(kVersionIdRole).toInt()}))
                return true;
            tblVersions_->Edit();
        }
        tblVersions_->FieldByName("filever").SetAsString(version->text().toStdString());
        tblVersions_->FieldByName("filecomment").SetAsString(comment->text().toStdString());
        tblVersions_->Post();
    } catch (const platform::db::DatabaseError& e) {
        tblVersions_->Cancel();
        foundation::ui::StdFormsVariant().Message(QString::fromUtf8(e.what()),
                                                  foundation::ui::TMsgDlgType::mtError,
                                                  foundation::ui::mbOK);
        return false;
    }
    if (isNew) {
        version->setData(kVersionIdRole, tblVersions_->FieldByName("id_version").AsInteger());
        AddEmptyRow();
    }
    return true;
}

void TfrmFileVersions::DeleteCurrentRow() {
    auto& grid = *ui->grdVersions;
    int row = grid.currentRow();
    if (row < 0 || !grid.item(row, kVersionColumn)->data(kVersionIdRole).isValid())
        return;
    if (foundation::ui::StdFormsVariant().Message(
            foundation::ui::StdFormsVariant().Texts().DeleteQuestion,
            foundation::ui::TMsgDlgType::mtConfirmation,
            foundation::ui::mbYes | foundation::ui::mbNo) != foundation::ui::mrYes)
        return;
    if (tblVersions_->FindKey({grid.item(row, kVersionColumn)->data(kVersionIdRole).toInt()}))
        tblVersions_->Delete();
    grid.removeRow(row);
}

void TfrmFileVersions::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
        DeleteCurrentRow();
        return;
    }
    T_frmStdForm::keyPressEvent(event);
}

// A row still being typed is stored before the window closes.
void TfrmFileVersions::btnCloseClick() {
    auto& grid = *ui->grdVersions;
    if (QWidget* editor = grid.focusWidget(); editor && editor != &grid)
        grid.setFocus();
    grid.setCurrentItem(nullptr);
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (!PostRow(row))
            return;
    }
    accept();
}

} // namespace helpdesk

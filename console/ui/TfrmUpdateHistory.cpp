#include "console/ui/TfrmUpdateHistory.h"

#include "console/core/ui/SkinColor.h"
#include "console/core/ui/TVigilorApp.h"
#include "foundation/core/StrUtils.h"
#include "ui_TfrmUpdateHistory.h"

#include <QRegularExpression>

namespace console {

namespace {

enum HistoryColumn { colSuccess, colNum, colDate, colLog };

QString FirstLine(const std::string& Text) {
    const QString text = QString::fromStdString(Text);
    return text.left(text.indexOf(QRegularExpression(QStringLiteral("[\r\n]"))));
}

} // namespace

TfrmUpdateHistory::TfrmUpdateHistory(platform::db::Database& Database, QWidget* Owner)
    : T_frmStdForm(Owner), ui(std::make_unique<Ui::TfrmUpdateHistory>()),
      rows_(LoadVersionHistory(Database)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    QPalette palette = ui->grdHistory->palette();
    palette.setColor(QPalette::Base, SkinColor(6));
    palette.setColor(QPalette::Highlight, SkinColor(8));
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    ui->grdHistory->setPalette(palette);
    connect(ui->grdHistory, &QTableWidget::cellDoubleClicked, this,
            &TfrmUpdateHistory::grdHistoryDblClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    ShowRows();
}

TfrmUpdateHistory::~TfrmUpdateHistory() = default;

void TfrmUpdateHistory::ShowRows() {
    QTableWidget& grid = *ui->grdHistory;
    grid.setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < grid.rowCount(); ++row) {
        const TVersionRow& version = rows_[static_cast<std::size_t>(row)];
        grid.setItem(row, colSuccess,
                     new QTableWidgetItem(
                         QString::fromStdString(foundation::BoolToText(version.Success, true))));
        grid.setItem(row, colNum, new QTableWidgetItem(QString::fromStdString(version.Num)));
        grid.setItem(row, colDate, new QTableWidgetItem(UpdateDate(version.Date)));
        grid.setItem(row, colLog, new QTableWidgetItem(FirstLine(version.Log)));
    }
}

void TfrmUpdateHistory::grdHistoryDblClick(int Row) {
    if (Row >= 0 && Row < static_cast<int>(rows_.size()))
        ui->memReport->setPlainText(
            QString::fromStdString(rows_[static_cast<std::size_t>(Row)].Log));
}

} // namespace console

#include "console/core/ui/TfrmUrlList.h"

#include "console/core/ui/ConsolePictures.h"
#include "console/core/ui/SkinColor.h"
#include "console/core/ui/TdmMain.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/UrlSplit.h"
#include "foundation/ui/HourglassCursor.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfrmUrlList.h"

#include <QApplication>
#include <QSignalBlocker>
#include <cmath>

namespace console {

namespace {

enum Column { colWarning, colDate, colTime, colUrl, colScreenShot };

QString DateText(std::int32_t Day) {
    const foundation::DateParts date = foundation::DecodeDate(Day);
    return QStringLiteral("%1-%2-%3")
        .arg(date.Year, 4, 10, QLatin1Char('0'))
        .arg(date.Month, 2, 10, QLatin1Char('0'))
        .arg(date.Day, 2, 10, QLatin1Char('0'));
}

QString TimeText(double Time) {
    const double fraction = Time - std::floor(Time);
    const int seconds = static_cast<int>(std::lround(fraction * 86400)) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TfrmUrlList::TfrmUrlList(QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfrmUrlList>()) {
    ui->setupUi(this);
    ui->grdSites->setColumnHidden(colScreenShot, true);
    ui->grdSites->setColumnWidth(colWarning, 24);
    ui->imgWarning->setPixmap(TransparentPixmap(ilWarning().value(0)));
    connect(ui->btnOpenSite, &QToolButton::clicked, this, &TfrmUrlList::btnOpenSiteClick);
    connect(ui->btnShowPreview, &QToolButton::clicked, this, &TfrmUrlList::btnShowPreviewClick);
    connect(ui->grdSites, &QTableWidget::cellDoubleClicked, this, &TfrmUrlList::grdSitesDblClick);
    connect(ui->grdSites, &QTableWidget::currentCellChanged, this, &TfrmUrlList::dsSitesDataChange);
    connect(ui->chbUrlsChecked, &QCheckBox::clicked, this, &TfrmUrlList::chbUrlsCheckedClick);
    connect(ui->labMoreInfo, &QLabel::linkActivated, this, &TfrmUrlList::labMoreInfoClick);
    connect(ui->sbSites, &QScrollBar::valueChanged, this, &TfrmUrlList::sbSitesChange);
    UpdateColors();
}

TfrmUrlList::~TfrmUrlList() = default;

void TfrmUrlList::LoadSites(std::int32_t ChildId, std::int32_t Day) {
    foundation::ui::HourglassCursor hourglass;
    sites_ = console::LoadSites(*database_, ChildId, Day);
    ShowRows();
    const bool empty = IsEmpty();
    ui->panListIsEmpty->setVisible(empty);
    ui->btnOpenSite->setEnabled(!empty);
    ui->btnShowPreview->setEnabled(!empty);
    {
        const QSignalBlocker blocker(ui->sbSites);
        ui->sbSites->setMaximum(static_cast<int>(sites_.Rows.size()));
    }
    ui->grdSites->setCurrentCell(sites_.Current, colUrl);
    dsSitesDataChange();
}

void TfrmUrlList::ShowRows() {
    QTableWidget& grid = *ui->grdSites;
    const QSignalBlocker blocker(grid);
    grid.clearContents();
    grid.setRowCount(static_cast<int>(sites_.Rows.size()));
    for (int row = 0; row < grid.rowCount(); ++row) {
        const TSiteRow& site = sites_.Rows[static_cast<std::size_t>(row)];
        auto* warning = new QTableWidgetItem;
        if (site.Warning() >= 0)
            warning->setIcon(QIcon(TransparentPixmap(ilWarning().value(site.Warning()))));
        grid.setItem(row, colWarning, warning);
        grid.setItem(row, colDate, new QTableWidgetItem(DateText(site.Date)));
        grid.setItem(row, colTime, new QTableWidgetItem(TimeText(site.Time)));
        grid.setItem(row, colUrl, new QTableWidgetItem(QString::fromStdString(site.Url)));
        grid.setItem(row, colScreenShot, new QTableWidgetItem);
    }
    grid.setColumnHidden(colDate, !FShowDate);
}

int TfrmUrlList::CurrentRow() const {
    const int row = ui->grdSites->currentRow();
    return row >= 0 && row < static_cast<int>(sites_.Rows.size()) ? row : -1;
}

void TfrmUrlList::ShowWarningOf(int Row) {
    const bool unseen = Row >= 0 && sites_.Rows[static_cast<std::size_t>(Row)].Warning() == 0;
    ui->panWarning->setVisible(unseen);
    if (unseen)
        ui->labCategory->setText(CategoryName(
            QString::fromStdString(sites_.Rows[static_cast<std::size_t>(Row)].Category)));
}

void TfrmUrlList::dsSitesDataChange() {
    const int row = CurrentRow();
    ShowWarningOf(row);
    const QSignalBlocker blocker(ui->sbSites);
    ui->sbSites->setValue(row + 1);
}

void TfrmUrlList::sbSitesChange(int Position) {
    if (Position >= 1 && Position <= static_cast<int>(sites_.Rows.size()))
        ui->grdSites->setCurrentCell(Position - 1, colUrl);
}

void TfrmUrlList::SetChecked(bool Value) {
    foundation::ui::HourglassCursor hourglass;
    const int current = CurrentRow();
    console::SetChecked(*database_, sites_.Rows, Value);
    ShowRows();
    ui->grdSites->setCurrentCell(current, colUrl);
    dsSitesDataChange();
}

// The check box keeps its state across LoadSites.
void TfrmUrlList::chbUrlsCheckedClick() {
    SetChecked(ui->chbUrlsChecked->isChecked());
}

void TfrmUrlList::SetShowDate(bool Value) {
    FShowDate = Value;
    ui->grdSites->setColumnHidden(colDate, !Value);
}

void TfrmUrlList::btnOpenSiteClick() {
    const int row = CurrentRow();
    if (row >= 0)
        foundation::OpenUrlInBrowser(sites_.Rows[static_cast<std::size_t>(row)].Url);
}

void TfrmUrlList::grdSitesDblClick() {
    btnOpenSiteClick();
}

void TfrmUrlList::btnShowPreviewClick() {
    btnOpenSiteClick();
}

void TfrmUrlList::labMoreInfoClick() {
    foundation::ui::StdFormsVariant().ShowHelpTopic(QStringLiteral("idh_LogList"));
}

void TfrmUrlList::UpdateColors() {
    setAutoFillBackground(true);
    QPalette frame = palette();
    frame.setColor(QPalette::Window, SkinColor(11));
    setPalette(frame);
    QPalette grid = ui->grdSites->palette();
    grid.setColor(QPalette::Button, SkinColor(11));
    grid.setColor(QPalette::Highlight, SkinColor(15));
    grid.setColor(QPalette::HighlightedText, SkinColor(18));
    grid.setColor(QPalette::Base, SkinColor(6));
    ui->grdSites->setPalette(grid);
}

} // namespace console

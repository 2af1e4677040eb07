#include "console/ui/TfraChildInfoTabs.h"

#include "console/core/ChildInfo.h"
#include "console/core/ui/ConsolePictures.h"
#include "console/core/ui/GraphOfActive.h"
#include "console/core/ui/SkinColor.h"
#include "console/ui/TfrmRestrictionsDlg.h"
#include "foundation/core/ActivityGraph.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/InternalError.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/ui/GraphUtils.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "platform/db/Table.h"
#include "ui_TfraChildInfoTabs.h"

#include <QAction>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace console {

using foundation::ui::StdFormsVariant;
namespace fui = foundation::ui;

namespace {

constexpr int kAddTabWidth = 90;
constexpr int kTabFontSize = 18;
constexpr int kDaysInWeek = 7;

QFont TabFont(const QFont& Base) {
    QFont font = Base;
    font.setPointSize(kTabFontSize);
    return font;
}

// The data module's questions for the core's checks, in the themed box.
class TThemePrompts : public IConsolePrompts {
public:
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int) override {
        const auto result = StdFormsVariant().Message(
            QString::fromStdString(text), static_cast<fui::TMsgDlgType>(type),
            static_cast<foundation::ui::TMsgDlgButtons>(buttons));
        return static_cast<TModalResult>(result);
    }
};

bool Confirmed(const QString& Text) {
    return StdFormsVariant().Message(Text, fui::TMsgDlgType::mtWarning,
                                     foundation::ui::mbOK | foundation::ui::mbCancel) ==
           foundation::ui::mrOk;
}

void Warn(const QString& Text) {
    StdFormsVariant().Message(Text, fui::TMsgDlgType::mtWarning, foundation::ui::mbOK);
}

} // namespace

// The grid's own drawing of a cell is suppressed: the frame draws the day.
class TDayCellDelegate : public QStyledItemDelegate {
public:
    TDayCellDelegate(const TfraChildInfoTabs& Owner, QObject* Parent)
        : QStyledItemDelegate(Parent), owner_(Owner) {}
    void paint(QPainter* Canvas, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        const bool selected = Option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        owner_.grdDateColumnCustomDrawCell(*Canvas, Option.rect, Index.row(), selected);
    }

private:
    const TfraChildInfoTabs& owner_;
};

TfraChildInfoTabs::TfraChildInfoTabs(QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfraChildInfoTabs>()) {
    ui->setupUi(this);
    actOpenRestrictionsForChild = new QAction(QStringLiteral("Zmień restrykcje"), this);
    actOpenRestrictionsForChild->setObjectName(QStringLiteral("actOpenRestrictionsForChild"));
    actDeleteChildProfile = new QAction(QStringLiteral("Usuń profil"), this);
    actDeleteChildProfile->setObjectName(QStringLiteral("actDeleteChildProfile"));
    actDactivateWarnings = new QAction(QStringLiteral("Wyłącz wszystkie ostrzeżenia"), this);
    actDactivateWarnings->setObjectName(QStringLiteral("actDactivateWarnings"));
    pmTab = new QMenu(this);
    pmTab->setObjectName(QStringLiteral("pmTab"));
    auto* miOpenRestrictionsDlg =
        pmTab->addAction(QStringLiteral("Zmień restrykcje lub obrazek dziecka"),
                         actOpenRestrictionsForChild, &QAction::trigger);
    miOpenRestrictionsDlg->setObjectName(QStringLiteral("miOpenRestrictionsDlg"));
    auto* miDeleteCildProfile =
        pmTab->addAction(QString(), actDeleteChildProfile, &QAction::trigger);
    miDeleteCildProfile->setObjectName(QStringLiteral("miDeleteCildProfile"));

    auto& tabs = *ui->ChildrentTabControl;
    tabs.SetOwnerDraw(true);
    // The content area is 3 pixels in from the top and the bottom.
    tabs.SetMinTabHeight(ilChildren().value(0).height() + 6 + 4);
    tabs.setContextMenuPolicy(Qt::CustomContextMenu);
    tabs.OnMeasureTabWidth = [this](foundation::ui::TQMThemeTabControl&, int Index, int& Width) {
        ChildrentTabControlMeasureTabWidth(Index, Width);
    };
    tabs.OnDrawTab = [this](foundation::ui::TQMThemeTabControl&, QPainter& Canvas, int Index,
                            const QRect& Rect,
                            bool) { ChildrentTabControlDrawTab(Canvas, Index, Rect); };
    connect(&tabs, &QTabBar::currentChanged, this, &TfraChildInfoTabs::ChildrentTabControlChange);
    connect(&tabs, &QTabBar::tabBarDoubleClicked, this,
            &TfraChildInfoTabs::ChildrentTabControlDblClick);
    connect(&tabs, &QWidget::customContextMenuRequested, this,
            &TfraChildInfoTabs::ChildrentTabControlContextMenu);

    ui->grdDate->setItemDelegate(new TDayCellDelegate(*this, ui->grdDate));
    ui->grdDate->verticalHeader()->setDefaultSectionSize(ui->grdDate->maximumHeight() /
                                                         kDaysInWeek);
    connect(ui->grdDate, &QTableWidget::currentCellChanged, this,
            &TfraChildInfoTabs::dsDatesDataChange);
    for (QWidget* box : {ui->pbActiveTime, ui->pbDayActivity, ui->pbWeekActivity})
        box->installEventFilter(this);
    ui->ChildInfoTabControl->setCurrentWidget(ui->tsActiveTime);
    ui->fraUrlList->SetShowDate(false);
    ui->tbPassword->setEchoMode(QLineEdit::Normal);

    connect(ui->btnPreviousWeek, &QToolButton::clicked, this,
            &TfraChildInfoTabs::btnPreviousWeekClick);
    connect(ui->btnNextWeek, &QToolButton::clicked, this, &TfraChildInfoTabs::btnNextWeekClick);
    connect(ui->btnNewChild, &QPushButton::clicked, this, &TfraChildInfoTabs::btnNewChildClick);
    connect(ui->btnChangeRestictions, &QPushButton::clicked, actOpenRestrictionsForChild,
            &QAction::trigger);
    connect(ui->btnDeleteProfile, &QPushButton::clicked, actDeleteChildProfile, &QAction::trigger);
    connect(ui->btnTurnOffAllWarnings, &QPushButton::clicked, actDactivateWarnings,
            &QAction::trigger);
    connect(actOpenRestrictionsForChild, &QAction::triggered, this,
            &TfraChildInfoTabs::actOpenRestrictionsForChildExecute);
    connect(actDeleteChildProfile, &QAction::triggered, this,
            &TfraChildInfoTabs::actDeleteChildProfileExecute);
    connect(actDactivateWarnings, &QAction::triggered, this,
            &TfraChildInfoTabs::actDactivateWarningsExecute);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfraChildInfoTabs::btnHelpClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfraChildInfoTabs::btnCloseClick);
    ui->btnHelp->setEnabled(StdFormsVariant().CanShowHelp());
    FLogDrawer.SetImages(il52x41());
}

TfraChildInfoTabs::~TfraChildInfoTabs() = default;

void TfraChildInfoTabs::SetDatabase(platform::db::Database& Database) {
    database_ = &Database;
    tblUsers = std::make_unique<platform::db::Table>(Database, "user");
    tblUsers->Open();
    ui->fraUrlList->SetDatabase(Database);
}

void TfraChildInfoTabs::CloseUsers() {
    if (tblUsers)
        tblUsers->Close();
}

void TfraChildInfoTabs::LoadTabs() {
    if (tblUsers->State() != platform::db::EditState::Browse) {
        tblUsers->Close();
        tblUsers->Open();
    }
    ResetPages();
    UpdateColors();
    FCurrentDay = foundation::Today();
    FLogList.LoadWeek(*database_, FCurrentDay);
    auto& tabs = *ui->ChildrentTabControl;
    const QSignalBlocker quiet(tabs);
    while (tabs.count() > 0)
        tabs.removeTab(0);
    for (std::size_t i = 0; i < FLogList.Count(); ++i)
        tabs.addTab(QString::fromStdString(FLogList.GetLogItem(i)->ChildInfo.name));
    const int addTab = tabs.addTab(QStringLiteral("AC"));
    tabs.setTabToolTip(addTab, QStringLiteral("Dodaj profil nowego dziecka"));
    tabs.setCurrentIndex(0);
    FLoaded = true;
    ChildrentTabControlChange();
}

void TfraChildInfoTabs::ReloadTabs() {
    const int index = ui->ChildrentTabControl->currentIndex();
    LoadTabs();
    ui->ChildrentTabControl->setCurrentIndex(index);
}

void TfraChildInfoTabs::ResetPages() {
    ui->PageControl->setCurrentIndex(0);
    ui->fraImageSpin->ResetImages();
}

void TfraChildInfoTabs::UpdateColors() {
    FCellColor = SkinColor(6);
    FCellSelColor = SkinColor(8);
    QPalette palette = ui->grdDate->palette();
    palette.setColor(QPalette::Base, FCellColor);
    palette.setColor(QPalette::Highlight, FCellSelColor);
    ui->grdDate->setPalette(palette);
    ui->grdDate->setStyleSheet(
        QStringLiteral("QTableWidget { gridline-color: %1; }").arg(SkinColor(7).name()));
    ui->fraUrlList->UpdateColors();
    ui->sbTimeChart->setStyleSheet(
        QStringLiteral("QScrollArea, #pbActiveTime { background: %1; }").arg(FCellColor.name()));
}

bool TfraChildInfoTabs::IsAddTab() const {
    return ui->ChildrentTabControl->IsLastTab(ui->ChildrentTabControl->currentIndex());
}

TUserLog& TfraChildInfoTabs::CurrentChildLog() const {
    if (IsAddTab())
        foundation::RaiseInternalError("ZRT79", "Cannot call this function on last tab!");
    return *FLogList.GetLogItem(static_cast<std::size_t>(ui->ChildrentTabControl->currentIndex()));
}

TChildInfoRec TfraChildInfoTabs::CurrentChildInfo() const {
    return CurrentChildLog().ChildInfo;
}

void TfraChildInfoTabs::LocateCurrentChild() {
    if (!tblUsers->FindKey({CurrentChildInfo().id_user}))
        foundation::RaiseInternalError("ZRT80", "Record not found!");
}

void TfraChildInfoTabs::ChildrentTabControlChange() {
    if (!FLoaded)
        return;
    if (IsAddTab()) {
        ui->PageControl->setCurrentWidget(ui->tsAddChildProfile);
        ui->tbChildName->clear();
        ui->tbPassword->clear();
    } else {
        ui->PageControl->setCurrentWidget(ui->tsChildInfo);
        FillWeek(FCurrentDay);
    }
}

void TfraChildInfoTabs::FillWeek(std::int32_t Day) {
    if (Day != -1)
        FCurrentDay = Day;
    FLogList.LoadWeek(*database_, FCurrentDay);
    if (!FLogList.HasLogs() || IsAddTab())
        return;
    const TUserLog& log = CurrentChildLog();
    FDates.clear();
    // The rows read so far are shown also when the week fails; showing them
    // reads the database too, so it is not left to a destructor, where a
    // second failure would end the program.
    try {
        CollectWeekRows(log);
    } catch (...) {
        ShowDayRows();
        throw;
    }
    ShowDayRows();
}

void TfraChildInfoTabs::CollectWeekRows(const TUserLog& log) {
    for (int i = 1; i <= kDaysInWeek; ++i) {
        const TLogItem& item = log.Items[static_cast<std::size_t>(i)];
        if (item.Minutes == 0 && item.Pages > 0)
            foundation::RaiseInternalError("ZRT68", "Error - data lost its cohesion!");
        FDates.push_back(TDayRow{.Warning = DayWarning(item.Warning),
                                 .Date = item.Day,
                                 .OnlineTime = item.Minutes,
                                 .SitesCount = item.Pages,
                                 .ActiveStr = item.Graph});
    }
}

// The rows are shown again and the current day located.
void TfraChildInfoTabs::ShowDayRows() {
    auto& grid = *ui->grdDate;
    {
        const QSignalBlocker quiet(grid);
        grid.setRowCount(static_cast<int>(FDates.size()));
        for (int row = 0; row < grid.rowCount(); ++row)
            if (grid.item(row, 0) == nullptr)
                grid.setItem(row, 0, new QTableWidgetItem);
        for (std::size_t row = 0; row < FDates.size(); ++row)
            if (FDates[row].Date == FCurrentDay)
                grid.setCurrentCell(static_cast<int>(row), 0);
    }
    grid.viewport()->update();
    dsDatesDataChange();
}

const TDayRow* TfraChildInfoTabs::CurrentDayRow() const {
    const int row = ui->grdDate->currentRow();
    if (row < 0 || row >= static_cast<int>(FDates.size()))
        return nullptr;
    return &FDates[static_cast<std::size_t>(row)];
}

void TfraChildInfoTabs::dsDatesDataChange() {
    const TDayRow* day = CurrentDayRow();
    if (day == nullptr)
        return;
    FCurrentDay = day->Date;
    const bool used = day->OnlineTime > 0;
    ui->ChildInfoTabControl->setVisible(used);
    ui->labNoActivity->setVisible(!used);
    if (!used)
        return;
    ui->fraUrlList->LoadSites(CurrentChildInfo().id_user, FCurrentDay);
    for (QWidget* box : {ui->pbActiveTime, ui->pbDayActivity, ui->pbWeekActivity})
        box->update();
}

void TfraChildInfoTabs::btnPreviousWeekClick() {
    FillWeek(FCurrentDay - kDaysInWeek);
}

void TfraChildInfoTabs::btnNextWeekClick() {
    FillWeek(FCurrentDay + kDaysInWeek);
}

void TfraChildInfoTabs::grdDateColumnCustomDrawCell(QPainter& Canvas, const QRect& Cell, int Row,
                                                    bool Selected) const {
    if (!FLogList.HasLogs() || IsAddTab() || Row >= static_cast<int>(FDates.size()))
        return;
    DrawDayCell(Canvas, Cell, FDates[static_cast<std::size_t>(Row)], CurrentChildInfo(), Selected,
                TDayCellColors{.Cell = FCellColor, .Selected = FCellSelColor});
}

bool TfraChildInfoTabs::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::Paint)
        return T_fraStdFrame::eventFilter(Watched, Event);
    if (Watched == ui->pbActiveTime)
        pbActiveTimePaint();
    else if (Watched == ui->pbDayActivity)
        pbDayActivityPaint();
    else if (Watched == ui->pbWeekActivity)
        pbWeekActivityPaint();
    return true;
}

void TfraChildInfoTabs::pbActiveTimePaint() {
    const TDayRow* day = CurrentDayRow();
    if (IsAddTab() || day == nullptr || day->ActiveStr.size() != 72)
        return;
    std::string Slots;
    foundation::Hex64ToBinary(day->ActiveStr, Slots);
    QPainter canvas(ui->pbActiveTime);
    canvas.setFont(ui->pbActiveTime->font());
    PaintGraphOfActive(canvas, ui->pbActiveTime->height(), Slots);
}

void TfraChildInfoTabs::pbDayActivityPaint() {
    if (IsAddTab() || FDates.empty() || !FLogList.HasLogs())
        return;
    QPainter canvas(ui->pbDayActivity);
    canvas.setFont(ui->pbDayActivity->font());
    FLogDrawer.DrawDaySummary(CurrentChildLog(), canvas, ui->pbDayActivity->rect(), FCurrentDay);
}

void TfraChildInfoTabs::pbWeekActivityPaint() {
    if (IsAddTab() || FDates.empty() || !FLogList.HasLogs())
        return;
    QPainter canvas(ui->pbWeekActivity);
    canvas.setFont(ui->pbWeekActivity->font());
    FLogDrawer.DrawWeekSummary(CurrentChildLog(), canvas, ui->pbWeekActivity->rect(), FCurrentDay);
}

bool TfraChildInfoTabs::HasUnseenWarnings(int TabIndex) const {
    return FLogList.GetLogItem(static_cast<std::size_t>(TabIndex))
               ->Items[TUserLog::kWeekItem]
               .Warning == lwUnseen;
}

void TfraChildInfoTabs::ChildrentTabControlMeasureTabWidth(int TabIndex, int& Width) const {
    if (!FLoaded)
        return;
    if (ui->ChildrentTabControl->IsLastTab(TabIndex)) {
        Width = kAddTabWidth;
        return;
    }
    const QFontMetrics metrics(TabFont(ui->ChildrentTabControl->font()));
    Width = metrics.horizontalAdvance(ui->ChildrentTabControl->tabText(TabIndex)) + 64;
    if (HasUnseenWarnings(TabIndex))
        Width += il32().value(0).width() + 3;
}

void TfraChildInfoTabs::ChildrentTabControlDrawTab(QPainter& Canvas, int TabIndex,
                                                   const QRect& Rect) const {
    Canvas.setBrush(Qt::NoBrush);
    if (ui->ChildrentTabControl->IsLastTab(TabIndex)) {
        foundation::ui::DrawImageInRect(Rect, 3, ilAddChild(), Canvas, 0);
        return;
    }
    if (TabIndex < 0 || TabIndex >= static_cast<int>(FLogList.Count()))
        return;
    const TChildInfoRec& child = FLogList.GetLogItem(static_cast<std::size_t>(TabIndex))->ChildInfo;
    const QRect picture =
        foundation::ui::DrawImageInRect(Rect, 3, ilChildren(), Canvas, child.icon);
    const bool unseen = HasUnseenWarnings(TabIndex);
    Canvas.setFont(TabFont(Canvas.font()));
    Canvas.setPen(unseen ? QColor(Qt::red) : QColor(Qt::black));
    const QString name = QString::fromStdString(child.name);
    const int nameLeft = picture.right() + 1 + 3;
    const int nameWidth = Canvas.fontMetrics().horizontalAdvance(name);
    Canvas.drawText(QRect(nameLeft, Rect.top(), nameWidth, Rect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, name);
    if (unseen)
        foundation::ui::DrawImageInRect(QRect(nameLeft + nameWidth, Rect.top(),
                                              Rect.right() - nameLeft - nameWidth, Rect.height()),
                                        3, il32(), Canvas, 0);
}

void TfraChildInfoTabs::ChildrentTabControlDblClick(int Index) {
    if (Index >= 0 && !ui->ChildrentTabControl->IsLastTab(Index))
        actOpenRestrictionsForChild->trigger();
}

void TfraChildInfoTabs::ChildrentTabControlContextMenu(const QPoint& Position) {
    if (IsAddTab())
        return; // pmNoMenu
    for (QAction* item : pmTab->actions())
        if (item->objectName() == QLatin1String("miDeleteCildProfile"))
            item->setText(QStringLiteral("Usuń profil dziecka: ") +
                          QString::fromStdString(CurrentChildInfo().name));
    pmTab->popup(ui->ChildrentTabControl->mapToGlobal(Position));
}

bool TfraChildInfoTabs::CheckNewChild() {
    if (ui->tbChildName->text().isEmpty()) {
        Warn(QStringLiteral("Nie podałeś(łaś) imienia dziecka."));
        return false;
    }
    if (ui->tbPassword->text().isEmpty()) {
        TThemePrompts prompts;
        try {
            CheckNoDefaultUser(*database_, prompts);
        } catch (const EAbort&) {
            return false;
        }
    }
    return true;
}

void TfraChildInfoTabs::btnNewChildClick() {
    if (!CheckNewChild())
        return;
    if (tblUsers->State() != platform::db::EditState::Browse)
        tblUsers->Cancel();
    TDBUserObj user;
    user.ChildInfo.name = ui->tbChildName->text().toStdString();
    const std::string password = ui->tbPassword->text().toStdString();
    user.ChildInfo.password = password.empty() ? "" : foundation::HashPassword(password);
    user.ChildInfo.icon = ui->fraImageSpin->GetImageIndex();
    tblUsers->Append();
    user.SaveToDataSet(*tblUsers);
    if (foundation::ui::ShowDBDialog<TfrmRestrictionsDlg>(foundation::ui::daEdit, *tblUsers)) {
        LoadTabs();
        return;
    }
    if (tblUsers->State() != platform::db::EditState::Browse)
        tblUsers->Cancel();
}

void TfraChildInfoTabs::actOpenRestrictionsForChildExecute() {
    LocateCurrentChild();
    if (foundation::ui::ShowDBDialog<TfrmRestrictionsDlg>(foundation::ui::daEdit, *tblUsers))
        ReloadTabs();
}

void TfraChildInfoTabs::actDeleteChildProfileExecute() {
    const QString name = QString::fromStdString(CurrentChildInfo().name);
    if (ChildCount(*database_) <= 1) {
        Warn(QStringLiteral("Został tylko jeden profil dziecka - nie można go usunąć."));
        return;
    }
    if (!Confirmed(QStringLiteral("Profil dziecka (%1) zostanie usunięty.").arg(name)))
        return;
    LocateCurrentChild();
    tblUsers->Delete();
    LoadTabs();
}

void TfraChildInfoTabs::actDactivateWarningsExecute() {
    const TChildInfoRec child = CurrentChildInfo();
    if (!Confirmed(QStringLiteral("Wszystkie ostrzeżenia dla dziecka (%1) zostaną usunięte.")
                       .arg(QString::fromStdString(child.name))))
        return;
    DeactivateWarnings(*database_, child.id_user);
    ReloadTabs();
}

void TfraChildInfoTabs::btnHelpClick() {
    StdFormsVariant().ShowHelpTopic(QStringLiteral("idh_mainwindow"));
}

void TfraChildInfoTabs::btnCloseClick() {
    CloseUsers();
}

} // namespace console

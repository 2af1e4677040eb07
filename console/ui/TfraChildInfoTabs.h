#pragma once

#include "console/core/LogUtilities.h"
#include "console/core/ui/LogDrawer.h"
#include "console/ui/DayCell.h"
#include "foundation/ui/T_fraStdFrame.h"

#include <QColor>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace Ui {
class TfraChildInfoTabs;
}

namespace platform::db {
class Database;
class Table;
} // namespace platform::db

// The console's advanced view: one tab per child with the child's week as
// seven day cells and, for the selected day, the visited sites and the
// Internet-time graphs; a last tab adds a child. From a child's tab the
// parent changes the restrictions, deletes the profile or marks every
// warning seen.
namespace console {

class TfraChildInfoTabs : public foundation::ui::T_fraStdFrame {
    Q_OBJECT
public:
    explicit TfraChildInfoTabs(QWidget* Parent = nullptr);
    ~TfraChildInfoTabs() override;

    // The console's database; opens table user. Set before LoadTabs.
    void SetDatabase(platform::db::Database& Database);

    // Rebuilds every tab for this week and selects the first.
    void LoadTabs();
    void CloseUsers();

    // Day number of the selected day (-1: today's) and its week.
    void FillWeek(std::int32_t Day);
    std::int32_t CurrentDay() const { return FCurrentDay; }
    const std::vector<TDayRow>& memDates() const { return FDates; }
    bool IsAddTab() const;
    // The selected tab's child; ZRT79 on the add tab.
    TChildInfoRec CurrentChildInfo() const;
    TUserLog& CurrentChildLog() const;

    QAction* actOpenRestrictionsForChild;
    QAction* actDeleteChildProfile;
    QAction* actDactivateWarnings;
    QMenu* pmTab;

public slots:
    void ChildrentTabControlChange();
    void ChildrentTabControlDblClick(int Index);
    void ChildrentTabControlContextMenu(const QPoint& Position);
    void dsDatesDataChange();
    void btnPreviousWeekClick();
    void btnNextWeekClick();
    void btnNewChildClick();
    void actOpenRestrictionsForChildExecute();
    void actDeleteChildProfileExecute();
    void actDactivateWarningsExecute();
    void btnHelpClick();
    void btnCloseClick();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    friend class TDayCellDelegate;

    void ReloadTabs();
    void ResetPages();
    void UpdateColors();
    void LocateCurrentChild();
    bool CheckNewChild();
    void CollectWeekRows(const TUserLog& log);
    void ShowDayRows();
    void ChildrentTabControlMeasureTabWidth(int TabIndex, int& Width) const;
    void ChildrentTabControlDrawTab(QPainter& Canvas, int TabIndex, const QRect& Rect) const;
    void grdDateColumnCustomDrawCell(QPainter& Canvas, const QRect& Cell, int Row,
                                     bool Selected) const;
    void pbActiveTimePaint();
    void pbDayActivityPaint();
    void pbWeekActivityPaint();
    const TDayRow* CurrentDayRow() const;
    bool HasUnseenWarnings(int TabIndex) const;

    std::unique_ptr<Ui::TfraChildInfoTabs> ui;
    platform::db::Database* database_ = nullptr;
    std::unique_ptr<platform::db::Table> tblUsers;
    TDBLogList FLogList;
    TLogDrawer FLogDrawer;
    std::int32_t FCurrentDay = 0;
    bool FLoaded = false;
    QColor FCellColor;
    QColor FCellSelColor;
    std::vector<TDayRow> FDates; // memDates: the seven days shown
};

} // namespace console

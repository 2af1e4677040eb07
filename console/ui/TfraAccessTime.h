#pragma once

#include "console/core/ChildInfo.h"
#include "foundation/ui/T_fraStdFrame.h"

#include <QString>
#include <array>
#include <memory>

namespace Ui {
class TfraAccessTime;
}

// Whether a child's Internet time is limited, the daily and weekly limits and
// the window of hours.
namespace console {

struct TTimeDescRec {
    const char* Text;
    int Minutes;
};

extern const std::array<TTimeDescRec, 15> DayTimeChoices;
extern const std::array<TTimeDescRec, 23> WeekTimeChoices;

class TfraAccessTime : public foundation::ui::T_fraStdFrame {
    Q_OBJECT
public:
    explicit TfraAccessTime(QWidget* Parent = nullptr);
    ~TfraAccessTime() override;

    // The time part of a profile: timerestrictions, and only while it is on
    // the four limits (the caller's values stay otherwise).
    void GetTimeRules(TChildInfoRec& Info) const;
    // With the rules off the lists show a new profile's limits, so that
    // switching them on starts from there.
    void SetTimeRules(const TChildInfoRec& Info);

    bool GetRulesEnabled() const;
    void SetRulesEnabled(bool Value);
    // -1 when no item is chosen.
    int GetDayMinutes() const;
    int GetWeekMinutes() const;
    // The first item of at least Minutes; above the last item the choice
    // stays as it was.
    void SetDayMinutes(int Minutes);
    void SetWeekMinutes(int Minutes);
    int GetTimeBegin() const;
    int GetTimeEnd() const;
    void SetTimeBegin(int Hour);
    void SetTimeEnd(int Hour);
    // The rules are on and the begin hour is not before the end hour.
    bool IsTimeRangeInvalid() const;

public slots:
    void chbEnabledClick();
    void cmbTimeBeginChange();

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void FitMessage();
    std::unique_ptr<Ui::TfraAccessTime> ui;
    void FillChoices();
};

} // namespace console

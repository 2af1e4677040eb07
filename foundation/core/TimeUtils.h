#pragma once

#include "foundation/core/DateTime.h"

#include <string>

// Polish time words, month and day descriptions. Texts are UTF-8: they are
// shown, never stored.
namespace foundation {

struct TOpisMiesiaca {
    std::string Name;
    int Days;
    int FirstWeekDay; // 1 Monday .. 7 Sunday
    int Month;
    int Today; // today's day when the month is the current one, else 0
};

struct TDayInfo {
    int Day;
    int WeekDay; // 1 Monday .. 7 Sunday
    bool Weekend;
    int Month;
    int Year;
    std::string DayName;
    TDateTime Monday; // that week's Monday, same time of day
    TDateTime Sunday;
};

std::string HoursWord(int N);
std::string MinutesWord(int N);
// Style 0: the word; 1: "'" / "\""; 2: "h" / "min"; others: empty.
std::string HourUnit(int N, int Style);
std::string MinuteUnit(int N, int Style);
// "2 godziny i 5 minut" (style 0), "2' 5\"" (1), "2h 5min" (2).
std::string SecondsToText(int Seconds, int Style);
bool IsLeapYear(int Year);
// Days of the month; a month outside 1..12 raises foundation::Exception.
int IleDniMaMiesiac(int Month, int Year);
// Name of month 1..12; other months raise foundation::Exception.
std::string MonthName(int Month);
void GetMonthInfo(TOpisMiesiaca& Info, TDateTime Date);
int WeekDayNumber(TDateTime Date);
void GetDayInfo(TDayInfo& Info, TDateTime Date);

} // namespace foundation

/*
 * Builds Polish word forms for hour and minute counts, plus calendar helpers for month lengths and
 * names. Weekday numbers start at Monday, and the month and day descriptions are built from them.
 */
#include "foundation/core/TimeUtils.h"

#include "foundation/core/Exception.h"

#include <array>
#include <cmath>

namespace foundation {
namespace {

constexpr std::array<const char*, 12> kMonthNames = {
    "styczeń", "luty",     "marzec",   "kwiecień",    "maj",      "czerwiec",
    "lipiec",  "sierpień", "wrzesień", "październik", "listopad", "grudzień"};

constexpr std::array<const char*, 7> kDayNames = {"poniedz.", "wtorek", "środa",    "czwartek",
                                                  "piątek",   "sobota", "niedziela"};

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2, 3, 4 take the "few" form; 12 to 14 are no exception here.
bool IsFewForm(int N) {
    // So 22 hours gives "godzin"; only 1 takes the singular.
    return N >= 2 && N <= 4;
}

} // namespace

std::string HoursWord(int N) {
    if (N == 1)
        return "godzina";
    return IsFewForm(N) ? "godziny" : "godzin";
}

std::string MinutesWord(int N) {
    if (N == 1)
        return "minuta";
    return IsFewForm(N) ? "minuty" : "minut";
}

std::string HourUnit(int N, int Style) {
    switch (Style) {
    case 0:
        return HoursWord(N);
    case 1:
        return "'";
    case 2:
        return "h";
    default:
        return "";
    }
}

std::string MinuteUnit(int N, int Style) {
    switch (Style) {
    case 0:
        return MinutesWord(N);
    case 1:
        return "\"";
    case 2:
        return "min";
    default:
        return "";
    }
}

std::string SecondsToText(int Seconds, int Style) {
    // Style 0 puts a blank between number and word and joins the parts with " i "; styles 1 and 2
    // join them with one blank. For example, 7500 seconds is 2 hours and (125 % 60) 5 minutes: "2
    // godziny i 5 minut".
    std::string blank = Style == 0 ? " " : "";
    int hours = Seconds / 3600;
    int minutes = (Seconds / 60) % 60;
    // Under an hour only minutes are shown, even when they are 0. Leftover seconds are always
    // dropped.
    if (hours <= 0)
        return std::to_string(minutes) + blank + MinuteUnit(minutes, Style);
    std::string text = std::to_string(hours) + blank + HourUnit(hours, Style);
    if (minutes > 0)
        text += (Style == 0 ? " i " : " ") + std::to_string(minutes) + blank +
                MinuteUnit(minutes, Style);
    return text;
}

bool IsLeapYear(int Year) {
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int IleDniMaMiesiac(int Month, int Year) {
    if (Month < 1 || Month > 12)
        throw Exception("U:TimeUtilities F:IleDniMaMiesiac: Błędne dane wejściowe!");
    if (Month == 2 && IsLeapYear(Year))
        return 29;
    return kMonthDays[Month - 1];
}

std::string MonthName(int Month) {
    if (Month < 1 || Month > 12)
        throw Exception("U:TimeUtilities F:MonthName: Błędne dane wejściowe!");
    return kMonthNames[Month - 1];
}

int WeekDayNumber(TDateTime Date) {
    // Day 0 (30 December 1899) was a Saturday.
    long day = static_cast<long>(std::trunc(Date));
    // Adding 5 maps day 0 to 5, which is Saturday as 6 after the +1. The second "+ 7) % 7" keeps
    // dates before day 0 from going negative.
    long fromMonday = ((day + 5) % 7 + 7) % 7;
    return static_cast<int>(fromMonday) + 1;
}

void GetMonthInfo(TOpisMiesiaca& Info, TDateTime Date) {
    DateParts date = DecodeDate(Date);
    DateParts today = DecodeDate(Now());
    Info.Name = MonthName(date.Month);
    Info.Days = IleDniMaMiesiac(date.Month, date.Year);
    Info.FirstWeekDay = WeekDayNumber(EncodeDate(date.Year, date.Month, 1));
    Info.Month = date.Month;
    Info.Today = (today.Year == date.Year && today.Month == date.Month) ? today.Day : 0;
}

void GetDayInfo(TDayInfo& Info, TDateTime Date) {
    DateParts date = DecodeDate(Date);
    Info.Day = date.Day;
    Info.WeekDay = WeekDayNumber(Date);
    Info.Weekend = Info.WeekDay >= 6;
    Info.Month = date.Month;
    Info.Year = date.Year;
    // WeekDay is 1..7, so minus one indexes the seven day names.
    Info.DayName = kDayNames[Info.WeekDay - 1];
    // Shifting by whole days keeps the time of day: a Wednesday (3) gives Monday at Date - 2 and
    // Sunday at Date + 4.
    Info.Monday = Date - (Info.WeekDay - 1);
    Info.Sunday = Date + (7 - Info.WeekDay);
}

} // namespace foundation

#pragma once

#include <ctime>

// Date-times as the programs count them: days since 30 December 1899 as a
// double, the time of day as its fraction, local time.
namespace foundation {

using TDateTime = double;

struct DateParts {
    int Year;
    int Month;
    int Day;
};

TDateTime EncodeDate(int Year, int Month, int Day);
// The calendar date of the whole-day part.
DateParts DecodeDate(TDateTime Value);
// Moment (seconds and nanoseconds since the Unix epoch) as local date-time,
// milliseconds kept.
TDateTime LocalDateTime(const timespec& Moment);
TDateTime Now();
// The day number of today (the whole-day part of Now).
int Today();

} // namespace foundation

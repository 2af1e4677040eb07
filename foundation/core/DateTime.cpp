#include "foundation/core/DateTime.h"

#include "platform/sysroot/MachineTimeZone.h"

#include <cmath>

namespace foundation {
namespace {

// 1970-01-01 counted from 1899-12-30.
constexpr long kUnixEpochDay = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

DateParts CivilFromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

} // namespace

TDateTime EncodeDate(int Year, int Month, int Day) {
    return static_cast<TDateTime>(DaysFromCivil(Year, Month, Day) + kUnixEpochDay);
}

DateParts DecodeDate(TDateTime Value) {
    return CivilFromDays(static_cast<long>(std::trunc(Value)) - kUnixEpochDay);
}

TDateTime LocalDateTime(const timespec& Moment) {
    // The machine's zone, whatever TZ the process was started with.
    std::tm local = platform::MachineLocalTime(Moment.tv_sec);
    double secondsOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                          (Moment.tv_nsec / 1000000) / 1000.0;
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           secondsOfDay / 86400.0;
}

TDateTime Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalDateTime(now);
}

int Today() {
    return static_cast<int>(std::floor(Now()));
}

} // namespace foundation

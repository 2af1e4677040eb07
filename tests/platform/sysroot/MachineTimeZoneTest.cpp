// The machine's zone comes from the zone file under the system root, never
// from the process's TZ.

#include "platform/sysroot/MachineTimeZone.h"

#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using testing_support::TestSandbox;

struct ZoneCase {
    const char* zone;   // under /usr/share/zoneinfo, or nullptr for no file
    std::time_t moment; // UTC
    long offset;        // seconds east
    int hour;

    friend void PrintTo(const ZoneCase& c, std::ostream* os) {
        *os << (c.zone ? c.zone : "none") << "@" << c.moment;
    }
};

class MachineZone : public ::testing::TestWithParam<ZoneCase> {};

// 2026-01-15 13:00 UTC and 2026-07-15 13:00 UTC.
constexpr std::time_t kWinter = 1768482000;
constexpr std::time_t kSummer = 1784120400;

TEST_P(MachineZone, ComesFromTheZoneFileWhateverTheVariableSays) {
    const ZoneCase& c = GetParam();
    TestSandbox sandbox;
    std::string zoneFile = sandbox.Root() + "/etc/localtime";
    std::filesystem::create_directories(sandbox.Root() + "/etc");
    if (c.zone)
        std::filesystem::create_symlink(std::string("/usr/share/zoneinfo/") + c.zone, zoneFile);
    for (const char* tz : {"UTC-4", "UTC+4", ":Pacific/Kiritimati"}) {
        SCOPED_TRACE(tz);
        ::setenv("TZ", tz, 1);
        ::tzset();
        EXPECT_EQ(platform::MachineUtcOffset(c.moment), c.offset);
        EXPECT_EQ(platform::MachineLocalTime(c.moment).tm_hour, c.hour);
    }
    ::unsetenv("TZ");
    ::tzset();
}

INSTANTIATE_TEST_SUITE_P(Zones, MachineZone,
                         ::testing::Values(ZoneCase{"Europe/Warsaw", kWinter, 3600, 14},
                                           ZoneCase{"Europe/Warsaw", kSummer, 7200, 15},
                                           ZoneCase{"America/New_York", kSummer, -14400, 9},
                                           ZoneCase{"Etc/GMT-4", kWinter, 14400, 17},
                                           ZoneCase{"UTC", kSummer, 0, 13},
                                           ZoneCase{nullptr, kWinter, 0, 13}));

TEST(MachineZone, AFileThatIsNoZoneIsUtc) {
    TestSandbox sandbox;
    std::filesystem::create_directories(sandbox.Root() + "/etc");
    testing_support::WriteFile(sandbox.Root() + "/etc/localtime", "TZif2 and nothing else");
    EXPECT_EQ(platform::MachineUtcOffset(kWinter), 0);
}

} // namespace

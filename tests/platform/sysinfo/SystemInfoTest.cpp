#include "platform/sysinfo/SystemInfo.h"

#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/TestSandbox.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

using platform::VersionClass;

namespace {

TEST(WindowsVersion, LinuxIsTheNtFamilyClassXp) {
    EXPECT_EQ(platform::GetWindowsVersion(), VersionClass::WinXP);
    EXPECT_TRUE(platform::IsNTFamily());
    EXPECT_EQ(platform::GetWindowsVersionNumber().major, 5);
    EXPECT_EQ(platform::GetWindowsVersionNumber().minor, 1);
}

struct VersionCase {
    VersionClass version;
    const char* name;
    bool ntFamily;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionClasses : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionClasses, NameAndFamily) {
    EXPECT_EQ(platform::VersionName(GetParam().version), GetParam().name);
    EXPECT_EQ(platform::IsNTFamily(GetParam().version), GetParam().ntFamily);
}

INSTANTIATE_TEST_SUITE_P(
    All, VersionClasses,
    testing::Values(VersionCase{VersionClass::Unknown, "", false},
                    VersionCase{VersionClass::Win95, "Windows 95", false},
                    VersionCase{VersionClass::Win95OSR2, "Windows 95 OSR2", false},
                    VersionCase{VersionClass::Win98, "Windows 98", false},
                    VersionCase{VersionClass::Win98SE, "Windows 98 SE", false},
                    VersionCase{VersionClass::WinME, "Windows ME", false},
                    VersionCase{VersionClass::WinNT31, "Windows NT 3.1", true},
                    VersionCase{VersionClass::WinNT35, "Windows NT 3.5", true},
                    VersionCase{VersionClass::WinNT351, "Windows NT 3.51", true},
                    VersionCase{VersionClass::WinNT4, "Windows NT 4.0", true},
                    VersionCase{VersionClass::Win2000, "Windows 2000", true},
                    VersionCase{VersionClass::WinXP, "Windows XP", true}));

TEST(SystemErrorText, KnownAndUnknownCodes) {
    EXPECT_EQ(platform::SystemErrorText(ENOENT), "(2) No such file or directory");
    EXPECT_EQ(platform::SystemErrorText(EACCES), "(13) Permission denied");
    EXPECT_EQ(platform::SystemErrorText(99999), "Błąd systemowy 99999");
}

TEST(SystemFacts, OperatingSystemComesFromUname) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    auto info = platform::GetOperatingSystemInfo();
    EXPECT_EQ(info.name, "Linux");
    EXPECT_EQ(info.release, names.release);
    EXPECT_EQ(info.machine, names.machine);
}

TEST(SystemFacts, MemoryMatchesThePageCount) {
    auto memory = platform::GetMemoryInfo();
    double pages = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    EXPECT_NEAR(static_cast<double>(memory.totalBytes), pages, pages * 0.01);
    EXPECT_GT(memory.availableBytes, 0u);
    EXPECT_LE(memory.availableBytes, memory.totalBytes);
}

TEST(SystemFacts, ProcessorIsDescribed) {
    auto cpu = platform::GetProcessorInfo();
#if defined(__x86_64__)
    EXPECT_FALSE(cpu.vendor.empty());
    EXPECT_FALSE(cpu.name.empty());
    EXPECT_TRUE(cpu.mmx); // every x86-64 processor has it
#endif
    EXPECT_GE(cpu.mhz, 0);
}

TEST(SystemFacts, DisplayProviderIsAskedFirst) {
    platform::SetDisplayInfoProvider([] { return platform::DisplayInfo{1920, 1080, 32}; });
    auto display = platform::GetDisplayInfo();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->width, 1920);
    EXPECT_EQ(display->height, 1080);
    EXPECT_EQ(display->bitsPerPixel, 32);
    platform::SetDisplayInfoProvider([] { return std::optional<platform::DisplayInfo>(); });
    auto fallback = platform::GetDisplayInfo(); // the framebuffer, when there is one
    if (fallback) {
        EXPECT_GT(fallback->width, 0);
    }
    platform::SetDisplayInfoProvider({});
}

TEST(SystemFolder, InstallFolderHoldsTheLibraries) {
    testing_support::TestSandbox sandbox;
    EXPECT_EQ(platform::SystemFolder(), sandbox.Root() + "/opt/vigilor/");
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kVigilorKey,
                                platform::Access::ReadWrite, true)
        .WriteString("VigilorPath", sandbox.Root() + "/custom");
    EXPECT_EQ(platform::SystemFolder(), sandbox.Root() + "/custom/");
}

TEST(LoadedModules, ListThisProgramAndItsLibrariesOnceInAddressOrder) {
    auto modules = platform::GetLoadedModules();
    ASSERT_FALSE(modules.empty());
    EXPECT_TRUE(std::is_sorted(modules.begin(), modules.end(),
                               [](const auto& a, const auto& b) { return a.address < b.address; }));
    auto named = [&](const std::string& part) {
        return std::count_if(modules.begin(), modules.end(), [&](const auto& module) {
            return module.path.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(named("/platform_tests"), 1);
    EXPECT_EQ(named("/libc.so"), 1);
    EXPECT_EQ(named("/libstdc++.so"), 1);
}

} // namespace

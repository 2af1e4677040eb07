#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The Windows version classification, system error texts and the facts the
// exception report prints. Linux counts as the NT family, class XP.
namespace platform {

enum class VersionClass {
    Unknown,
    Win95,
    Win95OSR2,
    Win98,
    Win98SE,
    WinME,
    WinNT31,
    WinNT35,
    WinNT351,
    WinNT4,
    Win2000,
    WinXP,
};

VersionClass GetWindowsVersion();
bool IsNTFamily();
bool IsNTFamily(VersionClass version);
// "Windows XP", "Windows 98 SE", "Windows NT 4.0"...; empty for Unknown.
std::string VersionName(VersionClass version);

struct VersionNumber {
    int major;
    int minor;
};
// The classified version's number: 5.1 for XP.
VersionNumber GetWindowsVersionNumber();

// "(" + code + ") " + strerror text, or "Błąd systemowy " + code when the
// system has no text for it.
std::string SystemErrorText(int code);

struct OperatingSystemInfo {
    std::string name;    // "Linux"
    std::string release; // kernel release
    std::string version; // kernel build text
    std::string machine; // "x86_64"
};
OperatingSystemInfo GetOperatingSystemInfo();

struct ProcessorInfo {
    std::string vendor; // "GenuineIntel"
    std::string name;   // model name
    int mhz = 0;        // rounded; 0 when unknown
    bool mmx = false;
};
ProcessorInfo GetProcessorInfo();

struct MemoryInfo {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
};
MemoryInfo GetMemoryInfo();

struct DisplayInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};
// From the installed provider (a Qt program reports its screen), else from
// the framebuffer device; std::nullopt when neither knows.
std::optional<DisplayInfo> GetDisplayInfo();
void SetDisplayInfoProvider(std::function<std::optional<DisplayInfo>()> provider);

// Where the system-wide libraries of the installation live (the filter
// library, the socket provider, the service): the install folder named by the
// HKLM value "VigilorPath", else <root>/opt/vigilor/. Ends with a separator.
std::string SystemFolder();

struct LoadedModule {
    std::uintptr_t address; // load address
    std::string path;
};
// Files mapped into this process, one entry each, sorted by load address.
std::vector<LoadedModule> GetLoadedModules();

} // namespace platform

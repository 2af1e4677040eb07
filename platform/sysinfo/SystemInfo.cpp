#include "platform/sysinfo/SystemInfo.h"

#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/SystemRoot.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/utsname.h>

namespace platform {
namespace {

std::mutex displayMutex;
std::function<std::optional<DisplayInfo>()> displayProvider;

// "key : value" lines of /proc/cpuinfo and /proc/meminfo; the first match.
std::optional<std::string> ProcField(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon != std::string::npos && Trimmed(line.substr(0, colon)) == key)
            return Trimmed(line.substr(colon + 1));
    }
    return std::nullopt;
}

std::uint64_t MemInfoBytes(const std::string& key) {
    auto value = ProcField("/proc/meminfo", key);
    return value ? std::strtoull(value->c_str(), nullptr, 10) * 1024u : 0;
}

std::optional<DisplayInfo> FramebufferDisplay() {
    std::ifstream size("/sys/class/graphics/fb0/virtual_size");
    std::ifstream depth("/sys/class/graphics/fb0/bits_per_pixel");
    DisplayInfo info;
    char comma = 0;
    if (!(size >> info.width >> comma >> info.height) || !(depth >> info.bitsPerPixel))
        return std::nullopt;
    return info;
}

std::string InstallFolder() {
    std::optional<std::string> path;
    try {
        if (RegistryKey::KeyExists(Hive::LocalMachine, kVigilorKey))
            path = RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::Read, false)
                       .ReadString("VigilorPath");
    } catch (const RegistryError&) {
    }
    std::string folder = path && !path->empty() ? *path : SystemPath("/opt/vigilor/");
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

VersionClass GetWindowsVersion() {
    return VersionClass::WinXP;
}

bool IsNTFamily(VersionClass version) {
    switch (version) {
    case VersionClass::WinNT31:
    case VersionClass::WinNT35:
    case VersionClass::WinNT351:
    case VersionClass::WinNT4:
    case VersionClass::Win2000:
    case VersionClass::WinXP:
        return true;
    default:
        return false;
    }
}

bool IsNTFamily() {
    return IsNTFamily(GetWindowsVersion());
}

std::string VersionName(VersionClass version) {
    switch (version) {
    case VersionClass::Win95:
        return "Windows 95";
    case VersionClass::Win95OSR2:
        return "Windows 95 OSR2";
    case VersionClass::Win98:
        return "Windows 98";
    case VersionClass::Win98SE:
        return "Windows 98 SE";
    case VersionClass::WinME:
        return "Windows ME";
    case VersionClass::WinNT31:
        return "Windows NT 3.1";
    case VersionClass::WinNT35:
        return "Windows NT 3.5";
    case VersionClass::WinNT351:
        return "Windows NT 3.51";
    case VersionClass::WinNT4:
        return "Windows NT 4.0";
    case VersionClass::Win2000:
        return "Windows 2000";
    case VersionClass::WinXP:
        return "Windows XP";
    case VersionClass::Unknown:
        break;
    }
    return {};
}

VersionNumber GetWindowsVersionNumber() {
    return {5, 1};
}

std::string SystemErrorText(int code) {
    char buffer[256];
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    if (!text || std::strncmp(text, "Unknown error", 13) == 0)
        return "Błąd systemowy " + std::to_string(code);
    return "(" + std::to_string(code) + ") " + text;
}

OperatingSystemInfo GetOperatingSystemInfo() {
    utsname names{};
    if (::uname(&names) != 0)
        return {};
    return {names.sysname, names.release, names.version, names.machine};
}

ProcessorInfo GetProcessorInfo() {
    ProcessorInfo info;
    info.vendor = ProcField("/proc/cpuinfo", "vendor_id").value_or("");
    info.name = ProcField("/proc/cpuinfo", "model name").value_or("");
    if (auto mhz = ProcField("/proc/cpuinfo", "cpu MHz")) {
        // Read and rounded as whole megahertz and the first decimal, without
        // the math library (the C++ library's reading of a double calls into
        // it): the filter links this unit, and any call into libm would make
        // every program that loads the filter load libm too.
        const char* end = mhz->data() + mhz->size();
        auto [read, error] = std::from_chars(mhz->data(), end, info.mhz);
        if (error == std::errc() && end - read > 1 && *read == '.' && read[1] >= '5')
            ++info.mhz;
    }
    std::istringstream flags(ProcField("/proc/cpuinfo", "flags").value_or(""));
    std::string flag;
    while (flags >> flag)
        info.mmx = info.mmx || flag == "mmx";
    return info;
}

MemoryInfo GetMemoryInfo() {
    return {MemInfoBytes("MemTotal"), MemInfoBytes("MemAvailable")};
}

std::optional<DisplayInfo> GetDisplayInfo() {
    std::function<std::optional<DisplayInfo>()> provider;
    {
        std::lock_guard lock(displayMutex);
        provider = displayProvider;
    }
    if (provider)
        if (auto info = provider())
            return info;
    return FramebufferDisplay();
}

void SetDisplayInfoProvider(std::function<std::optional<DisplayInfo>()> provider) {
    std::lock_guard lock(displayMutex);
    displayProvider = std::move(provider);
}

std::string SystemFolder() {
    return InstallFolder();
}

std::vector<LoadedModule> GetLoadedModules() {
    std::ifstream maps("/proc/self/maps");
    std::vector<LoadedModule> modules;
    std::set<std::string> seen;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields, path);
        path = Trimmed(path);
        if (path.empty() || path.front() != '/' || !seen.insert(path).second)
            continue;
        modules.push_back({static_cast<std::uintptr_t>(std::stoull(range, nullptr, 16)), path});
    }
    std::sort(modules.begin(), modules.end(),
              [](const LoadedModule& a, const LoadedModule& b) { return a.address < b.address; });
    return modules;
}

} // namespace platform

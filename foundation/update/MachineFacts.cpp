#include "foundation/update/MachineFacts.h"

#include "platform/sysinfo/SystemInfo.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/SystemRoot.h"

#include <cstdio>
#include <fstream>
#include <sys/statvfs.h>
#include <vector>

namespace foundation {

namespace {

std::optional<int> Number(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

bool ValidDate(int year, int month, int day) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] &&
           !(month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)));
}

std::string DateText(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

} // namespace

ProcessorFacts GetProcessorFacts() {
    platform::ProcessorInfo info = platform::GetProcessorInfo();
    return {info.vendor.substr(0, 10), info.name.substr(0, 48), std::to_string(info.mhz)};
}

SystemVersionFacts GetSystemVersionFacts() {
    const std::string release = platform::GetOperatingSystemInfo().release;
    std::size_t first = release.find('.');
    std::size_t second =
        first == std::string::npos ? first : release.find_first_not_of("0123456789", first + 1);
    return {"", release.substr(0, second), ""};
}

SystemVolumeFacts GetSystemVolumeFacts() {
    const std::string root = platform::SystemRoot();
    SystemVolumeFacts facts{root.substr(0, 1), ""};
    struct statvfs volume {};
    if (::statvfs(root.empty() ? "/" : root.c_str(), &volume) == 0) {
        const unsigned long id = volume.f_fsid & 0xFFFFFFFFul;
        char text[16];
        std::snprintf(text, sizeof text, "%04lX-%04lX", id >> 16, id & 0xFFFF);
        facts.serialNo = text;
    }
    return facts;
}

std::string BiosDateText(const std::string& firmwareDate) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    const std::string text = platform::Trimmed(firmwareDate);
    for (std::size_t slash; (slash = text.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(text.substr(start, slash - start));
    parts.push_back(text.substr(start));
    if (parts.size() == 3) {
        auto a = Number(parts[0]), b = Number(parts[1]), c = Number(parts[2]);
        if (a && b && c) {
            if (ValidDate(*c, *a, *b))
                return DateText(*c, *a, *b);
            if (ValidDate(*a, *b, *c))
                return DateText(*a, *b, *c);
        }
    }
    return "1899-12-30";
}

std::optional<std::string> ReadBiosDate() {
    std::ifstream in("/sys/class/dmi/id/bios_date");
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return BiosDateText(line);
}

} // namespace foundation

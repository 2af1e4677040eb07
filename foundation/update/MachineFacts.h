#pragma once

#include <optional>
#include <string>

// The machine facts the update request may carry, from what Linux has: the
// processor from /proc/cpuinfo, the kernel's version in place of the Windows
// version, the root file system's id in place of the system drive's serial
// number and the firmware's date from /sys/class/dmi/id/bios_date.
namespace foundation {

struct ProcessorFacts {
    std::string manufacture; // at most 10 characters
    std::string name;        // at most 48 characters
    std::string frequency;   // MHz, decimal
};
ProcessorFacts GetProcessorFacts();

struct SystemVersionFacts {
    std::string winver;   // empty: not one of the Windows versions the request names
    std::string winverno; // the kernel's "major.minor"
    std::string wintype;  // empty
};
SystemVersionFacts GetSystemVersionFacts();

struct SystemVolumeFacts {
    std::string sysvol; // the first character of the system root's path
    // The root file system's id, as "XXXX-XXXX"; empty when it cannot be read.
    std::string serialNo;
};
SystemVolumeFacts GetSystemVolumeFacts();

// "yyyy-mm-dd" of a firmware date in the order month/day/year or, failing
// that, year/month/day; "1899-12-30" when neither parses.
std::string BiosDateText(const std::string& firmwareDate);
// The firmware's date, or nullopt when it cannot be read ("0000-00-00" is sent).
std::optional<std::string> ReadBiosDate();

} // namespace foundation

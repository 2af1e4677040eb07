#include "platform/sysroot/MachineTimeZone.h"

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// A zone file larger than this is none (real ones are a few KiB).
constexpr off_t kLargestZoneFile = 1 << 20;
constexpr std::size_t kHeaderSize = 44;

struct ZoneType {
    long offset = 0;
    bool daylight = false;
};

// The transitions of a zone file (RFC 8536), in time order.
struct Zone {
    std::vector<std::int64_t> times;
    std::vector<std::uint8_t> typeOf; // per transition
    std::vector<ZoneType> types;
};

std::int64_t BigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    // Sign-extend a 32-bit field.
    if (width == 4)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
}

// The block of data that a header at `at` describes, with times of
// timeWidth bytes; false when the file is too short or inconsistent.
bool ReadBlock(std::string_view file, std::size_t at, std::size_t timeWidth, Zone& zone,
               std::size_t& end) {
    if (file.size() < at + kHeaderSize || file.substr(at, 4) != "TZif")
        return false;
    auto count = [&](int i) {
        return static_cast<std::size_t>(BigEndian(file, at + 20 + 4 * i, 4));
    };
    std::size_t isUt = count(0), isStd = count(1), leaps = count(2), transitions = count(3),
                types = count(4), chars = count(5);
    if (types == 0 || types > 256 || transitions > file.size() || leaps > file.size() ||
        chars > file.size() || isUt > types || isStd > types)
        return false;
    std::size_t pos = at + kHeaderSize;
    end = pos + transitions * (timeWidth + 1) + types * 6 + chars + leaps * (timeWidth + 4) +
          isStd + isUt;
    if (end > file.size())
        return false;
    zone = {};
    for (std::size_t i = 0; i < transitions; ++i)
        zone.times.push_back(BigEndian(file, pos + i * timeWidth, timeWidth));
    pos += transitions * timeWidth;
    for (std::size_t i = 0; i < transitions; ++i) {
        std::uint8_t type = static_cast<std::uint8_t>(file[pos + i]);
        if (type >= types)
            return false;
        zone.typeOf.push_back(type);
    }
    pos += transitions;
    for (std::size_t i = 0; i < types; ++i)
        zone.types.push_back(
            {static_cast<long>(BigEndian(file, pos + i * 6, 4)), file[pos + i * 6 + 4] != 0});
    return true;
}

// The 64-bit block of a version 2 or later file, else the first one.
bool ParseZone(std::string_view file, Zone& zone) {
    std::size_t end = 0;
    if (!ReadBlock(file, 0, 4, zone, end))
        return false;
    if (file[4] >= '2') {
        std::size_t ignored = 0;
        Zone wide;
        if (ReadBlock(file, end, 8, wide, ignored))
            zone = std::move(wide);
    }
    return true;
}

std::string ReadZoneFile(const std::string& path, struct stat& status) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0 || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestZoneFile)
        return {};
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            return {};
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

ZoneType TypeAt(const Zone& zone, std::time_t moment) {
    if (zone.types.empty())
        return {};
    // Before the first transition the first type holds.
    std::size_t type = 0;
    for (std::size_t i = 0; i < zone.times.size() && zone.times[i] <= moment; ++i)
        type = zone.typeOf[i];
    return zone.types[type];
}

// The zone of the file as it is now: read again only when it was replaced
// or changed.
ZoneType MachineZoneType(std::time_t moment) {
    static std::mutex lock;
    static Zone zone;
    static struct stat seen {};
    std::string path = SystemPath("/etc/localtime");
    struct stat now {};
    std::lock_guard guard(lock);
    if (::stat(path.c_str(), &now) != 0) {
        zone = {};
        seen = {};
        return {};
    }
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino ||
        now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec ||
        now.st_size != seen.st_size) {
        struct stat read {};
        std::string bytes = ReadZoneFile(path, read);
        if (bytes.empty() || !ParseZone(bytes, zone))
            zone = {};
        seen = now;
    }
    return TypeAt(zone, moment);
}

} // namespace

long MachineUtcOffset(std::time_t moment) {
    return MachineZoneType(moment).offset;
}

std::tm MachineLocalTime(std::time_t moment) {
    ZoneType type = MachineZoneType(moment);
    std::time_t shifted = moment + type.offset;
    std::tm local{};
    ::gmtime_r(&shifted, &local);
    local.tm_gmtoff = type.offset;
    local.tm_isdst = type.daylight ? 1 : 0;
    local.tm_zone = nullptr;
    return local;
}

} // namespace platform

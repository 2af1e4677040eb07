#include "foundation/update/UpdateFileNames.h"

#include "foundation/update/UpdateManifest.h"
#include "foundation/update/UpdateSignature.h"
#include "platform/sysroot/AsciiText.h"

#include <array>
#include <string_view>

namespace foundation {

bool IsPlainFileName(const std::string& name) {
    static const std::array<const char*, 4> reserved{"update.lst", "update.log", "update.snd",
                                                     kManifestName};
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    const std::string lower = platform::Lower(name);
    if (lower.ends_with(kSignatureSuffix) || lower.ends_with(kPartialSuffix))
        return false;
    for (const char* own : reserved)
        if (lower == own)
            return false;
    return true;
}

std::string DocumentOfUrl(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    if (std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "" : path.substr(slash);
    }
    return path.substr(path.rfind('/') + 1);
}

bool IsSafeEntryName(const std::string& entry) {
    std::string name = entry;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos ||
        (name.size() > 1 && name[1] == ':'))
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string_view step(name.data() + start,
                              (slash == std::string::npos ? name.size() : slash) - start);
        if (step == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

} // namespace foundation

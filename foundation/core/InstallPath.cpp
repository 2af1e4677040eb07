#include "foundation/core/InstallPath.h"

#include "platform/notify/MessageBox.h"
#include "platform/registry/RegistryKey.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/SystemRoot.h"

#include <mutex>

namespace foundation {
namespace {

std::string ReadInstallDir() {
    using platform::Hive;
    try {
        if (!platform::RegistryKey::KeyExists(Hive::LocalMachine, kVigilorKey))
            return "";
        auto key = platform::RegistryKey::Open(Hive::LocalMachine, kVigilorKey,
                                               platform::Access::Read, false);
        std::string dir = key.ReadString(kInstallPathValue).value_or("");
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        return dir;
    } catch (const std::exception& error) {
        platform::MessageBox(error.what(), "Vigilor - Błąd (UCommon.Initialization)",
                             platform::MB_SERVICE_NOTIFICATION);
        return "";
    }
}

} // namespace

std::string InstallDir() {
    static std::mutex lock;
    static std::optional<std::string> readForRoot;
    static std::string dir;
    std::lock_guard guard(lock);
    std::string root = platform::SystemRoot();
    if (readForRoot != root) {
        dir = ReadInstallDir();
        readForRoot = root;
    }
    return dir;
}

std::optional<int> ProgramIndex(std::string_view fileName) {
    std::string lower = platform::Lower(fileName);
    for (std::size_t i = 0; i < ProgramTable.size(); ++i)
        if (lower == ProgramTable[i])
            return static_cast<int>(i);
    return std::nullopt;
}

} // namespace foundation

#include "helpdesk/core/RegistryUtils.h"

#include "foundation/core/Exception.h"
#include "helpdesk/core/RoutineTrace.h"

#include <algorithm>

namespace helpdesk {
namespace {

using platform::RegistryKey;

struct GlobalRegistry {
    std::optional<platform::Hive> root;
    std::string keyPath;
};

GlobalRegistry& Global() {
    static GlobalRegistry global;
    return global;
}

void Trace(const char* routine) {
    TraceRoutine("RegistryUtils", routine);
}

// The key without creating it; std::nullopt when it cannot be opened.
std::optional<RegistryKey> OpenExisting(platform::Access access) {
    try {
        if (!RegistryKey::KeyExists(*Global().root, Global().keyPath))
            return std::nullopt;
        return RegistryKey::Open(*Global().root, Global().keyPath, access, false);
    } catch (const platform::RegistryError&) {
        return std::nullopt;
    }
}

std::string KeyAndValue(const char* format, const std::string& valueName) {
    return std::string(format) + Global().keyPath + ", varname: " + valueName;
}

} // namespace

void SetGlobalRegistry(std::optional<platform::Hive> Root, const std::string& KeyPath) {
    Global() = {Root, KeyPath};
}

void CheckGlobalSettings() {
    Trace("CheckGlobalSettings");
    if (!Global().root || Global().keyPath.empty())
        throw foundation::Exception("Global registry settings not set!");
}

int GetRegistryBinary(const std::string& ValueName, std::uint8_t* Buffer, int Size) {
    Trace("GetRegistryBinary");
    CheckGlobalSettings();
    const std::string prefix = "U:WinTools F:GetRegistryBinary: ";
    auto key = OpenExisting(platform::Access::Read);
    if (!key)
        throw foundation::Exception(prefix +
                                    KeyAndValue("Nie mogę otworzyć klucza! klucz: ", ValueName));
    if (!key->ValueExists(ValueName))
        throw foundation::Exception(
            prefix + KeyAndValue("Podana zmienna nie istnieje w kluczu! klucz: ", ValueName));
    std::vector<std::uint8_t> data;
    try {
        data = key->ReadBinary(ValueName).value_or(std::vector<std::uint8_t>{});
    } catch (const platform::RegistryError& e) {
        throw foundation::Exception(prefix + e.what());
    }
    int count = std::min(Size, static_cast<int>(data.size()));
    std::copy_n(data.begin(), count, Buffer);
    return count;
}

bool ZmiennaRejestrowaIstnieje(const std::string& ValueName) {
    Trace("ZmiennaRejestrowaIstnieje");
    CheckGlobalSettings();
    try {
        auto key = OpenExisting(platform::Access::Read);
        return key && key->ValueExists(ValueName);
    } catch (const std::exception&) {
        throw foundation::Exception(
            "U:WinTools F:ZmiennaRejestrowaIstnieje: Błąd nierozpoznany - raise");
    }
}

void CreateRegistryBinary(const std::string& ValueName, const std::uint8_t* Buffer, int Size) {
    Trace("CreateRegistryBinary");
    CheckGlobalSettings();
    try {
        RegistryKey::Open(*Global().root, Global().keyPath, platform::Access::ReadWrite, true)
            .WriteBinary(ValueName, std::vector<std::uint8_t>(Buffer, Buffer + Size));
    } catch (const std::exception&) {
        throw foundation::Exception(
            "U:WinTools P:CreateRegistryBinary: Błąd nierozpoznany - raise");
    }
}

void SetRegistryBinary(const std::string& ValueName, const std::uint8_t* Buffer, int Size) {
    Trace("SetRegistryBinary");
    CheckGlobalSettings();
    const std::string prefix = "U:WinTools P:SetRegistryBinary: ";
    auto key = OpenExisting(platform::Access::ReadWrite);
    if (!key)
        throw foundation::Exception(prefix + "Nie mogę otworzyć klucza: " + Global().keyPath +
                                    ", var = " + ValueName);
    if (!key->ValueExists(ValueName))
        throw foundation::Exception(prefix + "Podana zmienna nie istnieje w kluczu:" + ValueName);
    try {
        key->WriteBinary(ValueName, std::vector<std::uint8_t>(Buffer, Buffer + Size));
    } catch (const platform::RegistryError& e) {
        throw foundation::Exception(prefix + e.what());
    }
}

} // namespace helpdesk

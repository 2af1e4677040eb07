#include "foundation/core/RegUtils.h"

#include "foundation/core/Exception.h"
#include "platform/registry/RegistryKey.h"

namespace foundation {
namespace {

platform::Hive HiveOf(HKEY root) {
    return root == HKEY_CURRENT_USER ? platform::Hive::CurrentUser : platform::Hive::LocalMachine;
}

} // namespace

void SetRegistryString(HKEY RootKey, const std::string& Key, const std::string& Name,
                       const std::string& Value) {
    std::optional<platform::RegistryKey> key;
    try {
        if (RootKey != HKEY_CURRENT_USER && RootKey != HKEY_LOCAL_MACHINE)
            throw platform::RegistryError("unknown root key");
        key.emplace(
            platform::RegistryKey::Open(HiveOf(RootKey), Key, platform::Access::ReadWrite, true));
    } catch (const platform::RegistryError&) {
        throw Exception("Nie mogę otworzyć klucza:  key = " +
                        std::to_string(static_cast<std::int32_t>(RootKey)) + ", subkey = " + Key +
                        ", var = " + Name);
    }
    key->WriteString(Name, Value);
}

} // namespace foundation

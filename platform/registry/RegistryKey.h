#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The registry: two hives of keys holding named string and binary values.
// HKLM lives under <root>/etc/vigilor/registry/HKLM and is writable by root
// only; HKCU lives in the user's config folder ($XDG_CONFIG_HOME, else
// ~/.config)/vigilor/registry. Key paths keep their backslashes
// ("\SOFTWARE\Quillmoor\Vigilor1"); key and value names compare without regard
// to case. Values are read from disk on every call, so a key sees what other
// processes wrote.
namespace platform {

class KeyFile;

enum class Hive { LocalMachine, CurrentUser };

enum class Access { Read, ReadWrite };

enum class ValueType { String, Binary };

// Who may read a key created by Open: everyone (0644) or root alone (0600).
enum class KeyVisibility { Everyone, RootOnly };

// Every failure: missing key, access denied, corrupt or foreign key file,
// wrong value type. The message names the hive and the key.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RegistryKey {
public:
    using Access = platform::Access;

    // Opens (with create: creates when missing, parents included) a key.
    // ReadWrite on HKLM needs root. A RootOnly key that already exists is
    // narrowed to root-only when opened for writing.
    [[nodiscard]] static RegistryKey Open(Hive hive, std::string_view keyPath, Access access,
                                          bool create,
                                          KeyVisibility visibility = KeyVisibility::Everyone);

    static bool KeyExists(Hive hive, std::string_view keyPath);
    // Removes the key with its values and subkeys; false when it did not exist.
    static bool DeleteKey(Hive hive, std::string_view keyPath);

    // The folder that holds a hive (HKLM under the system root, HKCU in the
    // user's config folder).
    static std::string HiveFolder(Hive hive);
    static std::string_view HiveName(Hive hive); // "HKLM" / "HKCU"

    // std::nullopt when the value is missing; RegistryError when it is binary.
    std::optional<std::string> ReadString(std::string_view name) const;
    // ReadString of each name, from one reading of the key's file.
    std::vector<std::optional<std::string>>
    ReadStrings(const std::vector<std::string>& names) const;
    void WriteString(std::string_view name, std::string_view value);

    // std::nullopt when the value is missing; RegistryError when it is a string.
    std::optional<std::vector<std::uint8_t>> ReadBinary(std::string_view name) const;
    void WriteBinary(std::string_view name, const std::vector<std::uint8_t>& data);

    bool ValueExists(std::string_view name) const;
    // std::nullopt when the value is missing.
    std::optional<ValueType> GetValueType(std::string_view name) const;
    // False when the value did not exist.
    bool DeleteValue(std::string_view name);
    // Names as they were first written, in the order they were added.
    std::vector<std::string> ValueNames() const;

    Hive GetHive() const { return hive_; }
    // The key path in canonical form: leading backslash, no trailing one.
    const std::string& Path() const { return path_; }

private:
    RegistryKey(Hive hive, std::string path, std::string folder, Access access,
                KeyVisibility visibility);
    // Read, change and replace the values file under the hive's write lock;
    // change returns whether anything changed.
    void Modify(const std::function<bool(KeyFile&)>& change);
    // The named string value of the key's file, as ReadString gives it.
    std::optional<std::string> StringIn(const KeyFile& file, std::string_view name) const;

    Hive hive_;
    std::string path_;
    std::string folder_;
    Access access_;
    KeyVisibility visibility_;
};

} // namespace platform

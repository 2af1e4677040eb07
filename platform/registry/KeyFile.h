#pragma once

#include "platform/registry/RegistryKey.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text file that holds one key's values:
//
//   ; vigilor-registry 1
//   [\SOFTWARE\Quillmoor\Vigilor1]
//   VigilorPath=sz:/opt/vigilor/
//   Layout=hex:0a00ff
//
// Names and string values are byte strings; '%' and control characters (and
// in names also '=', '[' and ';') are written as %XX, so every value stays on
// one line and no name reads as a section or a comment.
namespace platform {

struct RegistryValue {
    using Type = ValueType;
    std::string name;
    Type type = Type::String;
    std::string data; // bytes of the string or of the binary value
};

class KeyFile {
public:
    explicit KeyFile(std::string keyPath) : keyPath_(std::move(keyPath)) {}

    // Parses a file's text; throws RegistryError naming fileName and the line
    // when the text is not a key file of keyPath.
    static KeyFile Parse(const std::string& text, const std::string& keyPath,
                         const std::string& fileName);
    std::string Format() const;

    const RegistryValue* Find(std::string_view name) const;
    void Set(std::string_view name, RegistryValue::Type type, std::string data);
    bool Remove(std::string_view name);
    const std::vector<RegistryValue>& Values() const { return values_; }

private:
    std::string keyPath_;
    std::vector<RegistryValue> values_;
};

// Case-insensitive comparison of key and value names (ASCII letters).
bool SameName(std::string_view a, std::string_view b);

} // namespace platform

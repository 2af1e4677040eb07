/*
 * Converts one key's values between the line-based text form and an in-memory list, and keeps that
 * list free of duplicate names. Parse checks the header and section lines and then turns each
 * further line into a value, while Format writes the same layout back. Names and string data go
 * through Escape/Unescape, and binary data goes through EncodeHex/DecodeHex. Find, Set and Remove
 * all match names with SameName, so a name differing only in ASCII case refers to the same value.
 */
#include "platform/registry/KeyFile.h"

#include "platform/codepage/HexDigit.h"
#include "platform/registry/RegistryKey.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kMagic = "; vigilor-registry 1";
constexpr std::string_view kStringTag = "sz:";
constexpr std::string_view kBinaryTag = "hex:";
constexpr const char* kHexDigits = "0123456789abcdef";

bool NeedsEscape(unsigned char c, bool inName) {
    // Escaping '=' only in names lets ParseValue split a line at its first '='. A string value may
    // still hold raw '=' because everything after that '=' belongs to the value.
    return c < 0x20 || c == 0x7F || c == '%' || (inName && (c == '=' || c == '[' || c == ';'));
}

std::string Escape(std::string_view text, bool inName) {
    std::string out;
    for (unsigned char c : text) {
        if (NeedsEscape(c, inName)) {
            out += '%';
            // Each escaped byte becomes three characters, '%' followed by two lower-case hex
            // digits. For example, '=' (0x3D) becomes "%3d" and a newline (0x0A) becomes "%0a".
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool DecodeHexPair(std::string_view text, std::size_t at, char& out) {
    // The two digits sit at positions at and at+1, so "%4" at the end of a line fails here instead
    // of reading past the text.
    if (at + 1 >= text.size())
        return false;
    int high = HexDigitValue(text[at]), low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0)
        return false;
    out = static_cast<char>(high * 16 + low);
    return true;
}

bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        char c;
        // A '%' that is not followed by two hex digits makes the whole line invalid, and Parse
        // then reports it as corrupt.
        if (!DecodeHexPair(text, i + 1, c))
            return false;
        out += c;
        // This skips the two digits just consumed, and the loop's ++i then moves past them. So
        // "a%41b" yields "aAb".
        i += 2;
    }
    return true;
}

bool DecodeHex(std::string_view text, std::string& out) {
    out.clear();
    // An odd length cannot be split into whole bytes, so "0af" is rejected while "0aff" yields two
    // bytes.
    if (text.size() % 2)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char c;
        if (!DecodeHexPair(text, i, c))
            return false;
        out += c;
    }
    return true;
}

std::string EncodeHex(std::string_view data) {
    std::string out;
    for (unsigned char c : data) {
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
    }
    return out;
}

[[noreturn]] void Corrupt(const std::string& fileName, int line, const std::string& what) {
    throw RegistryError("registry file " + fileName + " is corrupt (line " + std::to_string(line) +
                        ": " + what + "); it was left unchanged");
}

bool ParseValue(std::string_view line, RegistryValue& value) {
    auto eq = line.find('=');
    // Any '=' inside a name was written as %3d, so the first raw '=' always ends the name.
    if (eq == std::string_view::npos || !Unescape(line.substr(0, eq), value.name))
        return false;
    std::string_view rest = line.substr(eq + 1);
    if (rest.substr(0, kStringTag.size()) == kStringTag) {
        value.type = RegistryValue::Type::String;
        return Unescape(rest.substr(kStringTag.size()), value.data);
    }
    if (rest.substr(0, kBinaryTag.size()) == kBinaryTag) {
        value.type = RegistryValue::Type::Binary;
        return DecodeHex(rest.substr(kBinaryTag.size()), value.data);
    }
    // A value with neither the "sz:" nor the "hex:" tag is not a value line.
    return false;
}

} // namespace

bool SameName(std::string_view a, std::string_view b) {
    return SameTextAscii(a, b);
}

KeyFile KeyFile::Parse(const std::string& text, const std::string& keyPath,
                       const std::string& fileName) {
    KeyFile file(keyPath);
    int number = 0;
    for (const std::string& line : SplitLines(text)) {
        ++number;
        // The first line must match the magic text exactly, and the second must be "[path]" naming
        // this key, compared without case.
        if (number == 1) {
            if (line != kMagic)
                Corrupt(fileName, number, "not a registry key file");
            continue;
        }
        if (number == 2) {
            if (line.size() < 2 || line.front() != '[' || line.back() != ']' ||
                !SameName(line.substr(1, line.size() - 2), keyPath))
                Corrupt(fileName, number, "the file belongs to another key than " + keyPath);
            continue;
        }
        RegistryValue value;
        if (!ParseValue(line, value))
            Corrupt(fileName, number, "not a value");
        // Duplicates are checked case-insensitively, so "Path" and "PATH" on two lines make the
        // file corrupt. This keeps at most one entry per name, which Set and Remove rely on.
        if (file.Find(value.name))
            Corrupt(fileName, number, "value \"" + value.name + "\" appears twice");
        file.values_.push_back(std::move(value));
    }
    // This catches an empty text (number 0) and a text with only the header line (number 1).
    if (number < 2)
        Corrupt(fileName, number, "the file is incomplete");
    return file;
}

std::string KeyFile::Format() const {
    std::string text = std::string(kMagic) + "\n[" + keyPath_ + "]\n";
    for (const auto& value : values_) {
        text += Escape(value.name, true) + "=";
        if (value.type == RegistryValue::Type::String)
            text += std::string(kStringTag) + Escape(value.data, false);
        else
            text += std::string(kBinaryTag) + EncodeHex(value.data);
        text += '\n';
    }
    return text;
}

const RegistryValue* KeyFile::Find(std::string_view name) const {
    for (const auto& value : values_)
        if (SameName(value.name, name))
            return &value;
    return nullptr;
}

void KeyFile::Set(std::string_view name, RegistryValue::Type type, std::string data) {
    for (auto& value : values_) {
        if (SameName(value.name, name)) {
            // Only the type and data are replaced, and the stored spelling of the name is kept.
            // Setting "PATH" over an existing "Path" therefore still lists "Path".
            value.type = type;
            value.data = std::move(data);
            return;
        }
    }
    values_.push_back({std::string(name), type, std::move(data)});
}

bool KeyFile::Remove(std::string_view name) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](const RegistryValue& value) { return SameName(value.name, name); });
    if (it == values_.end())
        return false;
    values_.erase(it);
    return true;
}

} // namespace platform

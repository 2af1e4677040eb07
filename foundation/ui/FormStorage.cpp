#include "foundation/ui/FormStorage.h"

#include "platform/registry/RegistryKey.h"

#include <QRect>
#include <QWidget>
#include <array>
#include <charconv>
#include <optional>

namespace foundation::ui {

namespace {

constexpr std::array<const char*, 4> kNames{"Left", "Top", "Width", "Height"};

std::optional<int> ReadInt(const platform::RegistryKey& Key, const char* Name) {
    const auto text = Key.ReadString(Name);
    if (!text)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

} // namespace

bool TFormStorage::RestorePlacement(QWidget& Form) const {
    if (!Active || Key.empty() ||
        !platform::RegistryKey::KeyExists(platform::Hive::CurrentUser, Key))
        return false;
    try {
        const auto key = platform::RegistryKey::Open(platform::Hive::CurrentUser, Key,
                                                     platform::Access::Read, false);
        std::array<int, 4> values{};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const auto value = ReadInt(key, kNames[i]);
            if (!value)
                return false;
            values[i] = *value;
        }
        if (values[2] <= 0 || values[3] <= 0)
            return false;
        Form.setGeometry(values[0], values[1], values[2], values[3]);
        return true;
    } catch (const platform::RegistryError&) {
        return false; // a position that cannot be read leaves the form where it is
    }
}

void TFormStorage::SavePlacement(const QWidget& Form) const {
    if (!Active || Key.empty())
        return;
    const QRect geometry = Form.geometry();
    const std::array<int, 4> values{geometry.x(), geometry.y(), geometry.width(),
                                    geometry.height()};
    try {
        auto key = platform::RegistryKey::Open(platform::Hive::CurrentUser, Key,
                                               platform::Access::ReadWrite, true);
        for (std::size_t i = 0; i < kNames.size(); ++i)
            key.WriteString(kNames[i], std::to_string(values[i]));
    } catch (const platform::RegistryError&) {
        // A position that cannot be stored is not worth a message.
    }
}

} // namespace foundation::ui

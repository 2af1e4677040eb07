#include "foundation/ui/VCLUtils.h"

#include "foundation/core/InternalError.h"
#include "foundation/ui/PropertyUtils.h"

#include <optional>

namespace foundation::ui {

namespace {

// The property of that name, or nothing.
std::optional<QMetaProperty> FindProperty(const QObject* Component, const QString& Name) {
    if (Component == nullptr)
        RaiseInternalError("ZRW28", "Component cannot be nil!");
    const auto list = GetPropList(Component->metaObject());
    const int index = IndexOfProp(*list, Name);
    if (index < 0)
        return std::nullopt;
    return (*list)[index];
}

} // namespace

bool GetComponentObjectProp(QObject* Component, const QString& Name, QObject*& Value) {
    Value = nullptr;
    const auto property = FindProperty(Component, Name);
    if (!property)
        return false;
    Value = GetObjectPropValue(*Component, *property);
    return true;
}

bool SetComponentObjectProp(QObject* Component, const QString& Name, QObject* Value) {
    const auto property = FindProperty(Component, Name);
    if (!property)
        return false;
    property->write(Component, QVariant::fromValue(Value));
    return true;
}

} // namespace foundation::ui

#include "foundation/ui/PropertyUtils.h"

#include <QMetaObject>
#include <QObject>

namespace foundation::ui {

std::unique_ptr<TPropInfoList> GetPropList(const QMetaObject* TypeInfo) {
    if (TypeInfo == nullptr)
        throw EPropertyError(
            "Object is not of class TPersistent, cannot retrieve RTTI information !");
    auto list = std::make_unique<TPropInfoList>();
    for (int i = 0; i < TypeInfo->propertyCount(); ++i)
        list->append(TypeInfo->property(i));
    return list;
}

int IndexOfProp(const TPropInfoList& List, const QString& Name) {
    for (int i = 0; i < List.size(); ++i)
        if (QString::fromLatin1(List[i].name()).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QObject* GetObjectPropValue(const QObject& Component, const QMetaProperty& PropInfo) {
    if (!(PropInfo.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return PropInfo.read(&Component).value<QObject*>();
}

} // namespace foundation::ui

#pragma once

// The published properties of a class by name: a published property is a
// Q_PROPERTY of the class's meta-object (its own and its bases').

#include <QList>
#include <QMetaProperty>
#include <QString>
#include <memory>
#include <stdexcept>

class QObject;
struct QMetaObject;

namespace foundation::ui {

class EPropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TPropInfoList = QList<QMetaProperty>;

// Every property of the class, bases first, in declaration order. A null
// meta-object raises EPropertyError.
std::unique_ptr<TPropInfoList> GetPropList(const QMetaObject* TypeInfo);

// Index of the first property whose name equals Name ignoring case; -1 when
// none.
int IndexOfProp(const TPropInfoList& List, const QString& Name);

// The property's value when it holds an object, else nullptr.
QObject* GetObjectPropValue(const QObject& Component, const QMetaProperty& PropInfo);

} // namespace foundation::ui

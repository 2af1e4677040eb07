#pragma once

// An object-valued property of any component, and a form's component by
// class and name. A form's components are the objects it owns: its children
// at any depth, in the order they were created.

#include <QObject>
#include <QString>

namespace foundation::ui {

// Value := nullptr; a null Component raises internal error ZRW28. When the
// class has a property Name: Value := its object (nullptr for a property
// that holds no object) and true; else false.
bool GetComponentObjectProp(QObject* Component, const QString& Name, QObject*& Value);
// The same look-up; when found, the property is set to Value and true.
bool SetComponentObjectProp(QObject* Component, const QString& Name, QObject* Value);

// The first component of Form of class T (or a descendant) whose object name
// is Name exactly (any name when Name is empty); nullptr when none.
template <class T> T* FindComponentOfClass(const QObject& Form, const QString& Name = {}) {
    for (T* component : Form.findChildren<T*>())
        if (Name.isEmpty() || component->objectName() == Name)
            return component;
    return nullptr;
}

} // namespace foundation::ui

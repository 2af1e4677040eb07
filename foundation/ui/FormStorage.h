#pragma once

// A form's stored position in the registry layer (HKCU): values "Left",
// "Top", "Width" and "Height" of the form's key. Inactive storage stores and
// restores nothing.

#include <QString>
#include <string>

class QWidget;

namespace foundation::ui {

class TFormStorage {
public:
    bool Active = false;
    std::string Key; // "<forms key>\<form name>"

    // False when nothing was stored (the form keeps its place).
    bool RestorePlacement(QWidget& Form) const;
    void SavePlacement(const QWidget& Form) const;
};

} // namespace foundation::ui

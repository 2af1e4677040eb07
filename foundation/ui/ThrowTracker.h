#pragma once

#include <QString>
#include <QStringList>

// Remembers where the program's last exceptions were thrown (the stack and the
// throwing address), so a report can show them after the stack has unwound.
namespace foundation::ui {

struct TThrowRecord {
    bool Found = false;
    const void* Address = nullptr;
    QStringList StackList;
    QString Time;
};

void StartThrowTracking();
void StopThrowTracking();
// One frame as backtrace_symbols gives it ("module(function+0x1a) [0x55d1]"),
// written "[0x55d1] function + 0x1a": demangled, without the module; a
// function without a name gives "[0x55d1] + 0x8c0d5", its offset in the module.
QString FrameLine(const QString& Symbol);
// The record of the thrown object (its address), else the latest throw.
TThrowRecord FindThrowRecord(const void* ThrownObject);

} // namespace foundation::ui

#pragma once

#include <QObject>
#include <sys/types.h>

namespace platform::qt {

// Reaps every program this process starts (platform::StartProgram) as soon
// as it ends, from the event loop of the thread that creates the reaper: a
// program nobody waits for leaves no zombie behind. One per process; while it
// lives it owns the program-started hook.
class ProgramReaper : public QObject {
    Q_OBJECT
public:
    explicit ProgramReaper(QObject* parent = nullptr);
    ~ProgramReaper() override;

private:
    void watch(pid_t pid);
};

} // namespace platform::qt

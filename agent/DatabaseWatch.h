#pragma once

#include "platform/sysroot/DescriptorIo.h"

#include <string>

namespace agent {

// The database folder watched for writes (inotify), so the agent learns of
// another program's commit without being asked: the commit writes the
// journal ("-wal"), and each of Vigilor's programs touches the database's
// lock file once its commit can be read (platform::db). The descriptor is
// readable when something happened there; Drain reads it empty.
class TDatabaseWatch {
public:
    TDatabaseWatch();

    // Watches folder, anew after it was made again; false when it cannot be
    // watched.
    bool Watch(const std::string& folder);
    // False once the watched folder went away or no watch could be set.
    bool Watching() const { return watching_; }
    // For the message loop's notifier; -1 without inotify.
    int Fd() const { return inotify_.Get(); }
    // Reads every pending event; true when there was any.
    bool Drain();

private:
    platform::Descriptor inotify_;
    int watch_ = -1;
    bool watching_ = false;
};

} // namespace agent

#include "agent/DatabaseWatch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace agent {
namespace {

// Writes, a touched lock file, and files made, replaced or removed (a
// restored or repaired database).
constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

TDatabaseWatch::TDatabaseWatch() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool TDatabaseWatch::Watch(const std::string& folder) {
    watch_ = inotify_.Get() < 0
                 ? -1
                 : ::inotify_add_watch(inotify_.Get(), folder.c_str(), kEvents | IN_ONLYDIR);
    watching_ = watch_ >= 0;
    return watching_;
}

bool TDatabaseWatch::Drain() {
    alignas(inotify_event) char events[4096];
    bool any = false;
    for (;;) {
        ssize_t got = ::read(inotify_.Get(), events, sizeof events);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return any;
        any = true;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // The folder went away: nothing more is seen there.
            if (event->wd == watch_ && (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)))
                watching_ = false;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace agent

#pragma once

#include "platform/db/Database.h"

#include <chrono>
#include <optional>
#include <utility>

namespace agent {

// Group commit of the visit log. A visit's rows are written at once (the
// record number is the filter's answer) inside a transaction that stays open
// for the visits after it; the group commits when it is kBound old or holds
// kMaxVisits visits, and before the agent closes the database or runs any
// command other than the per-request ones. A commit of a row is what costs
// (a write of every page it touched); a group pays it once.
//
// The open transaction holds the database's write lock: another program's
// write waits for the commit, well within its busy timeout, and nothing
// else can commit meanwhile, so what the agent reads inside the group is
// current. A crash loses at most the visits of the last kBound.
class TVisitCommits {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kBound{100};
    static constexpr int kMaxVisits = 256;

    explicit TVisitCommits(platform::db::Database& database);

    // Before a visit's rows are written: opens the group unless a transaction
    // is open already (an update's: the visit then commits with it, as any
    // write does). True when this visit opened the group: the caller arranges
    // Commit within kBound.
    bool Begin();
    // After the visit's rows are written: commits a full or overdue group.
    void Written();
    // Commits the group, if one is open. A failed commit rolls the group
    // back and throws.
    void Commit();
    bool Pending() const { return open_; }

    // The day row of a user (nettime) that this group found or wrote: the
    // group holds the write lock, so no other program can remove the row
    // before the commit, and the group's next visits need not look it up.
    bool DayRowKnown(int userId, int day) const;
    void KnowDayRow(int userId, int day);

private:
    platform::db::Database& database_;
    bool open_ = false;
    int visits_ = 0;
    Clock::time_point opened_;
    std::optional<std::pair<int, int>> dayRow_; // user, day
};

} // namespace agent

#include "agent/VisitCommits.h"

namespace agent {

TVisitCommits::TVisitCommits(platform::db::Database& database) : database_(database) {}

bool TVisitCommits::Begin() {
    if (open_ || database_.InTransaction())
        return false;
    database_.StartTransaction();
    open_ = true;
    visits_ = 0;
    opened_ = Clock::now();
    dayRow_.reset();
    return true;
}

bool TVisitCommits::DayRowKnown(int userId, int day) const {
    return open_ && dayRow_ == std::pair(userId, day);
}

void TVisitCommits::KnowDayRow(int userId, int day) {
    if (open_)
        dayRow_ = std::pair(userId, day);
}

void TVisitCommits::Written() {
    if (!open_)
        return;
    if (++visits_ >= kMaxVisits || Clock::now() - opened_ >= kBound)
        Commit();
}

// The commit is not flushed: the log is written ahead (WAL), and a commit in
// it survives the program's crash; only the machine's loses it.
void TVisitCommits::Commit() {
    if (!open_)
        return;
    open_ = false;
    dayRow_.reset();
    try {
        database_.Commit(false);
    } catch (...) {
        try {
            database_.Rollback();
        } catch (...) {
        }
        throw;
    }
}

} // namespace agent

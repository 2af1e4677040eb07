/*
 * Caches address answers keyed by user and exact address, all tied to the one ListsState they were
 * read in. Find and Keep both clear every answer once the caller's state differs from it.
 */
#include "agent/UrlVerdicts.h"

namespace agent {

TUrlVerdicts::ListsState TUrlVerdicts::ListsOf(platform::db::Database& Database) {
    // Sums the agent's own write counts of the url, userurl and word tables into one number,
    // compared as a whole with the data version.
    return {Database.DataVersion(), Database.OwnWritesTo("url") + Database.OwnWritesTo("userurl") +
                                        Database.OwnWritesTo("word")};
}

const TUrlVerdicts::Verdict* TUrlVerdicts::Find(int UserId, const std::string& Address,
                                                const ListsState& Lists) {
    if (Lists != readIn_) {
        Forget();
        return nullptr;
    }
    auto kept = verdicts_.find(std::pair(UserId, Address));
    return kept == verdicts_.end() ? nullptr : &kept->second;
}

void TUrlVerdicts::Keep(int UserId, const std::string& Address, Verdict Answer,
                        const ListsState& Lists) {
    // A full map is cleared whole rather than trimmed, so the new answer starts the next batch of
    // at most kMaxVerdicts.
    if (Lists != readIn_ || verdicts_.size() >= kMaxVerdicts)
        Forget();
    readIn_ = Lists;
    verdicts_.insert_or_assign(std::pair(UserId, Address), std::move(Answer));
}

void TUrlVerdicts::Forget() {
    verdicts_.clear();
}

} // namespace agent

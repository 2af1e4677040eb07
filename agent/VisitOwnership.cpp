#include "agent/VisitOwnership.h"

#include <algorithm>

namespace agent {

void TVisitOwnership::Added(uid_t uid, pid_t pid, std::int32_t recordNumber) {
    if (recordNumber <= 0)
        return;
    Sender sender{uid, pid};
    if (!senders_.contains(sender) && senders_.size() >= kSenders) {
        auto oldest =
            std::min_element(senders_.begin(), senders_.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
        senders_.erase(oldest);
    }
    Rows& rows = senders_[sender];
    rows.lastUse = ++clock_;
    rows.numbers.push_back(recordNumber);
    if (rows.numbers.size() > kRowsPerSender)
        rows.numbers.pop_front();
}

bool TVisitOwnership::AddedBy(uid_t uid, pid_t pid, std::int32_t recordNumber) const {
    auto it = senders_.find(Sender{uid, pid});
    return it != senders_.end() && std::find(it->second.numbers.begin(), it->second.numbers.end(),
                                             recordNumber) != it->second.numbers.end();
}

} // namespace agent

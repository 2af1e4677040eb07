/*
 * Records, per sender process, the record numbers it appended, its posted visit numbers with their
 * rows, and categories that arrived before their visit. Of finds or makes a sender's entry,
 * evicting the least recently used one when kSenders are held. Every list is a queue trimmed from
 * its oldest end. Posted and RowOfVisit pair up: whichever call comes second completes the visit.
 */
#include "agent/VisitOwnership.h"

#include <algorithm>

namespace agent {
namespace {

template <typename Entries> void KeepAtMost(Entries& entries, std::size_t limit) {
    while (entries.size() > limit)
        entries.pop_front();
}

template <typename Entries> auto FindVisit(Entries& entries, std::int32_t visitNumber) {
    return std::find_if(entries.begin(), entries.end(),
                        [visitNumber](const auto& entry) { return entry.first == visitNumber; });
}

} // namespace

TVisitOwnership::Rows& TVisitOwnership::Of(uid_t uid, pid_t pid) {
    Sender sender{uid, pid};
    // Evicts only for a new sender, so an existing one never pushes another out. min_element scans
    // every sender, linear in kSenders.
    if (!senders_.contains(sender) && senders_.size() >= kSenders) {
        auto oldest =
            std::min_element(senders_.begin(), senders_.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
        senders_.erase(oldest);
    }
    Rows& rows = senders_[sender];
    // The counter only grows, so the smallest lastUse belongs to the sender used longest ago.
    rows.lastUse = ++clock_;
    return rows;
}

void TVisitOwnership::Added(uid_t uid, pid_t pid, std::int32_t recordNumber) {
    if (recordNumber <= 0)
        return;
    Rows& rows = Of(uid, pid);
    rows.numbers.push_back(recordNumber);
    KeepAtMost(rows.numbers, kRowsPerSender);
}

bool TVisitOwnership::AddedBy(uid_t uid, pid_t pid, std::int32_t recordNumber) const {
    auto it = senders_.find(Sender{uid, pid});
    return it != senders_.end() && std::find(it->second.numbers.begin(), it->second.numbers.end(),
                                             recordNumber) != it->second.numbers.end();
}

std::optional<std::string> TVisitOwnership::Posted(uid_t uid, pid_t pid, std::int32_t visitNumber,
                                                   std::int32_t recordNumber) {
    if (visitNumber <= 0)
        return std::nullopt;
    Rows& rows = Of(uid, pid);
    // A negative record number is stored as 0, the value RowOfVisit gives for a visit with no row.
    rows.visits.emplace_back(visitNumber, std::max(recordNumber, 0));
    KeepAtMost(rows.visits, kRowsPerSender);
    auto waiting = FindVisit(rows.waiting, visitNumber);
    if (waiting == rows.waiting.end())
        return std::nullopt;
    std::string category = std::move(waiting->second);
    rows.waiting.erase(waiting);
    return category;
}

std::optional<std::int32_t> TVisitOwnership::RowOfVisit(uid_t uid, pid_t pid,
                                                        std::int32_t visitNumber,
                                                        const std::string& category) {
    // A visit number of 0 or less names no visit and answers 0 at once, without keeping the
    // category.
    if (visitNumber <= 0)
        return 0;
    Rows& rows = Of(uid, pid);
    // The latest arrival of that number: a count that wrapped names its new visit.
    auto visit =
        std::find_if(rows.visits.rbegin(), rows.visits.rend(),
                     [visitNumber](const auto& entry) { return entry.first == visitNumber; });
    if (visit != rows.visits.rend())
        return visit->second;
    auto waiting = FindVisit(rows.waiting, visitNumber);
    // A second category for a visit still waiting replaces the first.
    if (waiting != rows.waiting.end())
        waiting->second = category;
    else
        rows.waiting.emplace_back(visitNumber, category);
    KeepAtMost(rows.waiting, kWaitingPerSender);
    return std::nullopt;
}

} // namespace agent

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace agent {

// Which sender's visits appended which visit-log rows: a category may be set
// on those rows only. A sender is a process (uid and pid, from the channel's
// peer credentials). Command 6 answers record numbers, which command 7 names;
// a posted visit (21) is named by the sender's own visit number, which
// command 22 names. Command 22 may come before its visit (a sent message
// overtakes posted ones): its category then waits for the visit. Each sender
// keeps its latest rows and waiting categories only, and the table forgets
// the senders it heard from least recently, so a flood of requests or of
// processes costs bounded memory.
class TVisitOwnership {
public:
    static constexpr std::size_t kRowsPerSender = 4096;
    static constexpr std::size_t kWaitingPerSender = 64;
    static constexpr std::size_t kSenders = 1024;

    void Added(uid_t uid, pid_t pid, std::int32_t recordNumber);
    bool AddedBy(uid_t uid, pid_t pid, std::int32_t recordNumber) const;

    // The sender's visit got that row (0: none was appended); gives the
    // category that waited for it.
    std::optional<std::string> Posted(uid_t uid, pid_t pid, std::int32_t visitNumber,
                                      std::int32_t recordNumber);
    // The row of the sender's visit, when it has arrived; otherwise keeps
    // the category for it and gives nullopt. 0 for a visit that got no row.
    std::optional<std::int32_t> RowOfVisit(uid_t uid, pid_t pid, std::int32_t visitNumber,
                                           const std::string& category);

private:
    using Sender = std::pair<uid_t, pid_t>;
    struct Rows {
        std::deque<std::int32_t> numbers;
        std::deque<std::pair<std::int32_t, std::int32_t>> visits; // visit number, row
        std::deque<std::pair<std::int32_t, std::string>> waiting; // visit number, category
        std::uint64_t lastUse = 0;
    };
    Rows& Of(uid_t uid, pid_t pid);

    std::map<Sender, Rows> senders_;
    std::uint64_t clock_ = 0;
};

} // namespace agent

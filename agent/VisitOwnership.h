#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <sys/types.h>
#include <utility>

namespace agent {

// Which sender's command 6 appended which visit-log row: command 7 may set
// the category of those rows only. A sender is a process (uid and pid, from
// the channel's peer credentials). Each sender keeps its latest rows only, and
// the table forgets the senders it heard from least recently, so a flood of
// requests or of processes costs bounded memory.
class TVisitOwnership {
public:
    static constexpr std::size_t kRowsPerSender = 4096;
    static constexpr std::size_t kSenders = 1024;

    void Added(uid_t uid, pid_t pid, std::int32_t recordNumber);
    bool AddedBy(uid_t uid, pid_t pid, std::int32_t recordNumber) const;

private:
    using Sender = std::pair<uid_t, pid_t>;
    struct Rows {
        std::deque<std::int32_t> numbers;
        std::uint64_t lastUse = 0;
    };
    std::map<Sender, Rows> senders_;
    std::uint64_t clock_ = 0;
};

} // namespace agent

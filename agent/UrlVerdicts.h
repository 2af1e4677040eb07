#pragma once

#include "platform/db/Database.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace agent {

// The answers of the address check kept between requests: a program asks
// for every address it fetches, most of them asked before. An answer is
// kept for the logged-in user and the address exactly as asked, and every
// answer goes as soon as the address tables may differ from when it was
// read: another program committed to the database, or the agent itself
// wrote to one of the tables (the block dialog, a difference file), ran
// SQL, rolled back or closed the database.
class TUrlVerdicts {
public:
    struct Verdict {
        int Answer;
        std::string Category;
    };

    // The state of the address tables, and of the word table whose compiled
    // list is published beside the answers, as Database sees it now; read it
    // before the tables, so a commit meanwhile drops the answer next time.
    struct ListsState {
        std::int64_t DataVersion;
        std::uint64_t OwnWrites;
        bool operator==(const ListsState&) const = default;
    };
    static ListsState ListsOf(platform::db::Database& Database);

    // The kept answer, or nullptr; forgets every answer when Lists differs
    // from the state they were read in.
    const Verdict* Find(int UserId, const std::string& Address, const ListsState& Lists);
    void Keep(int UserId, const std::string& Address, Verdict Answer, const ListsState& Lists);
    void Forget();

private:
    // Enough for the pages of a long session; past it the answers start anew.
    static constexpr std::size_t kMaxVerdicts = 4096;

    ListsState readIn_{};
    std::map<std::pair<int, std::string>, Verdict, std::less<>> verdicts_;
};

} // namespace agent

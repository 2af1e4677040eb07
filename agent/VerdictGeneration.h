#pragma once

#include "agent/UrlVerdicts.h"
#include "agent/VerdictPublisher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace agent {

// The verdict generation the agent publishes in the shared block
// (foundation::VerdictGeneration) and in the session's published verdicts
// (TVerdictPublisher): a filter keeps the address answers (command 8) it
// was given while the block shows the generation it read before asking,
// and asks again once it moves on; a program that has not asked yet takes
// the answers and the word list's currency published under the generation
// the block shows. So it moves on whenever an answer given may no longer
// hold: the address or word tables may differ (anyone's commit, the agent's
// own writes), the database was closed or opened, the logged-in user or the
// profile changed.
class TVerdictGeneration {
public:
    // The generation (published as 0 while not watched); 0 before the first
    // Bump.
    std::int32_t Value() const { return value_; }
    // Makes the session's published verdicts (fileName) anew; without them
    // every program asks the agent. Before the first Bump.
    bool PublishFile(const std::string& fileName);
    // Publishes a new generation into the agent's copy, both blocks and the
    // file (nothing before OpenAgentBlock: the first one waits for the blocks).
    void Bump();
    // Bumps when the tables differ from those noticed last on this
    // connection; every answer must be read after a Notice of its tables.
    void Notice(const TUrlVerdicts::ListsState& lists);
    // The database was closed or opened: bumps, and the next Notice starts
    // anew, since a new connection counts its data version anew.
    void ConnectionChanged();
    // Without a watch on the database no other program's commit would move
    // the generation on: until there is one again, 0 is published.
    void SetWatched(bool watched);
    // The agent ends: 0 everywhere, so every filter asks, and so finds the
    // next agent.
    void Withdraw();

    // An answer given under `generation` (read after the Notice it was
    // read in), for every program of the session.
    void PublishVerdict(std::int32_t generation, std::int32_t userId, const std::string& address,
                        const TUrlVerdicts::Verdict& verdict);
    // The compiled word list was made current under `generation`.
    void PublishWordList(std::int32_t generation, const platform::FileIdentity& compiled);

private:
    std::atomic<std::int32_t> value_ = 0;
    bool watched_ = true;
    std::optional<TUrlVerdicts::ListsState> noticed_;
    TVerdictPublisher file_;
};

// The first generation of an agent: drawn at random until it is neither 0
// nor one of the published ones, which filters may still hold from an agent
// before.
std::int32_t FirstVerdictGeneration(const std::vector<std::int32_t>& published,
                                    const std::function<std::uint32_t()>& draw);

} // namespace agent

#pragma once

#include "foundation/core/SharedBlock.h"
#include "netfilter/entry/PublishedVerdictsView.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace netfilter {

// The agent's answers to the address check (command 8) kept in the process,
// so a program that fetches an address again pays no request to the agent,
// and those the agent published for every program of the session
// (PublishedVerdictsView), so a program's first request for an address
// judged before pays none either. They hold while the shared block shows
// what it showed before they were asked: the same verdict generation (the
// agent moves it on whenever an answer it gave may no longer hold), the
// same user and the same settings stamp. Once any of it differs, or the
// generation is 0, every answer goes and the agent is asked. Safe from any
// thread.
class KeptVerdicts {
public:
    // Without a file name nothing published is read.
    explicit KeptVerdicts(std::string publishedFile = {}) : published_(std::move(publishedFile)) {}

    struct Verdict {
        std::int32_t answer;
        std::string category;
    };
    // What the block showed: read before the agent is asked, so a change
    // during the request drops its answer at the next one.
    struct Judged {
        std::int32_t generation;
        std::int32_t userId;
        std::int32_t settingsStamp;
        bool operator==(const Judged&) const = default;
    };
    static Judged Of(const foundation::SharedBlock& block);

    // The process's answers. A fork waits until no thread holds them, so
    // the child never inherits them locked by a thread it does not have.
    static KeptVerdicts& OfProcess();

    // The answer for the address exactly as asked, while `now` is what the
    // answers were kept under, else the one published under `now`.
    std::optional<Verdict> Find(const std::string& address, const Judged& now);
    // The compiled word list the agent published as current under the
    // generation.
    std::optional<platform::FileIdentity> PublishedWordList(std::int32_t generation);
    // Keeps the agent's answer to a request sent under `asked`; a failed
    // request (kFailedRequest, AskAgent's -1) is no answer.
    void Keep(const std::string& address, Verdict verdict, const Judged& asked);

    static constexpr std::int32_t kFailedRequest = -1;
    // Enough for the addresses of a long session; past it the answers start anew.
    static constexpr std::size_t kMaxVerdicts = 4096;

private:
    void KeepUnlocked(const std::string& address, Verdict verdict, const Judged& asked);
    void ForgetUnlessKeptUnder(const Judged& judged);

    std::mutex lock_;
    Judged keptUnder_{foundation::kNoVerdictGeneration, -1, 0};
    std::unordered_map<std::string, Verdict> verdicts_;
    PublishedVerdictsView published_;
};

} // namespace netfilter

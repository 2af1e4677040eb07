/*
 * Moves the verdict generation on whenever answers already given may no longer hold, and publishes
 * it to the shared block and the published-verdicts file. Notice, ConnectionChanged and SetWatched
 * all end in Bump. Bump draws a random first value, then counts up by one, skipping 0. A failed
 * publish to the block leaves value_ and the file unchanged, so the next Bump starts from the old
 * value. While unwatched, 0 is published but value_ still moves on.
 */
#include "agent/VerdictGeneration.h"

#include "foundation/core/SharedBlock.h"

#include <algorithm>
#include <random>

namespace agent {
namespace {

// The next value, 0 skipped.
std::int32_t Following(std::int32_t generation) {
    // Adds through uint32 so INT32_MAX wraps to INT32_MIN instead of overflowing a signed int; -1
    // becomes 0, which is then skipped to 1.
    auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(generation) + 1);
    return next == foundation::kNoVerdictGeneration ? next + 1 : next;
}

std::uint32_t RandomDraw() {
    static std::random_device device;
    return device();
}

} // namespace

std::int32_t FirstVerdictGeneration(const std::vector<std::int32_t>& published,
                                    const std::function<std::uint32_t()>& draw) {
    for (;;) {
        // Loops until a draw is neither 0 nor published. The cast keeps all 32 bits, so draws
        // above INT32_MAX become negative generations.
        auto generation = static_cast<std::int32_t>(draw());
        if (generation != foundation::kNoVerdictGeneration &&
            std::find(published.begin(), published.end(), generation) == published.end())
            return generation;
    }
}

bool TVerdictGeneration::PublishFile(const std::string& fileName) {
    return file_.Create(fileName);
}

void TVerdictGeneration::Bump() {
    std::int32_t next =
        value_ == foundation::kNoVerdictGeneration
            ? FirstVerdictGeneration(foundation::PublishedVerdictGenerations(), RandomDraw)
            : Following(value_);
    std::int32_t published = watched_ ? next : foundation::kNoVerdictGeneration;
    if (!foundation::PublishVerdictGeneration(published))
        return;
    value_ = next;
    file_.Generation(published);
}

// Every answer is read after a Notice of the state it is read in, so the
// first state noticed on a connection needs no new generation: no answer
// was given on it before.
void TVerdictGeneration::Notice(const TUrlVerdicts::ListsState& lists) {
    // first is taken before noticed_ is overwritten. An empty noticed_ never equals lists, so the
    // first state is stored but no Bump follows.
    bool first = !noticed_;
    if (noticed_ == lists)
        return;
    noticed_ = lists;
    if (!first)
        Bump();
}

void TVerdictGeneration::ConnectionChanged() {
    noticed_.reset();
    Bump();
}

void TVerdictGeneration::SetWatched(bool watched) {
    if (watched_ == watched)
        return;
    watched_ = watched;
    Bump();
}

void TVerdictGeneration::Withdraw() {
    foundation::PublishVerdictGeneration(foundation::kNoVerdictGeneration);
    file_.Generation(foundation::kNoVerdictGeneration);
}

void TVerdictGeneration::PublishVerdict(std::int32_t generation, std::int32_t userId,
                                        const std::string& address,
                                        const TUrlVerdicts::Verdict& verdict) {
    file_.Verdict(generation, userId, address, {verdict.Answer, verdict.Category});
}

void TVerdictGeneration::PublishWordList(std::int32_t generation,
                                         const platform::FileIdentity& compiled) {
    file_.WordList(generation, compiled);
}

} // namespace agent

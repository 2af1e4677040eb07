/*
 * Keeps the agent's address verdicts for the whole process under one mutex. Find first drops them
 * unless the block still shows what they were kept under, then serves a kept answer or copies one
 * from the published file; Keep stores an answer under the snapshot read before the request.
 */
#include "netfilter/entry/KeptVerdicts.h"

#include <atomic>
#include <pthread.h>

namespace netfilter {
namespace {

// Another process writes the block: every field is read whole.
std::int32_t Whole(const std::int32_t& field) {
    return std::atomic_ref(const_cast<std::int32_t&>(field)).load(std::memory_order_acquire);
}

// Never destroyed: threads still asking while the process ends find it.
KeptVerdicts* processVerdicts = nullptr;

} // namespace

KeptVerdicts& KeptVerdicts::OfProcess() {
    // Created on the first call only, together with the fork handlers: the lock is taken before a
    // fork and released afterwards in both parent and child.
    static KeptVerdicts* const verdicts = [] {
        processVerdicts = new KeptVerdicts(foundation::PublishedVerdictsPath());
        ::pthread_atfork([] { processVerdicts->lock_.lock(); },
                         [] { processVerdicts->lock_.unlock(); },
                         [] { processVerdicts->lock_.unlock(); });
        return processVerdicts;
    }();
    return *verdicts;
}

KeptVerdicts::Judged KeptVerdicts::Of(const foundation::SharedBlock& block) {
    return {foundation::VerdictGeneration(block), Whole(block.FUserId),
            Whole(block.FSettingsStamp)};
}

std::optional<KeptVerdicts::Verdict> KeptVerdicts::Find(const std::string& address,
                                                        const Judged& now) {
    std::lock_guard guard(lock_);
    ForgetUnlessKeptUnder(now);
    auto kept = verdicts_.find(address);
    if (kept != verdicts_.end())
        return kept->second;
    auto published = published_.Find(address, now.generation, now.userId);
    if (!published)
        return std::nullopt;
    Verdict verdict{published->answer, std::move(published->category)};
    // Kept under now, so the next Find for this address is served from the map without reading the
    // file.
    KeepUnlocked(address, verdict, now);
    return verdict;
}

std::optional<platform::FileIdentity> KeptVerdicts::PublishedWordList(std::int32_t generation) {
    std::lock_guard guard(lock_);
    return published_.WordList(generation);
}

void KeptVerdicts::Keep(const std::string& address, Verdict verdict, const Judged& asked) {
    if (asked.generation == foundation::kNoVerdictGeneration || verdict.answer == kFailedRequest)
        return;
    std::lock_guard guard(lock_);
    KeepUnlocked(address, std::move(verdict), asked);
}

void KeptVerdicts::KeepUnlocked(const std::string& address, Verdict verdict, const Judged& asked) {
    ForgetUnlessKeptUnder(asked);
    // A full map is emptied, not trimmed: the 4097th distinct address leaves it holding only that
    // one.
    if (verdicts_.size() >= kMaxVerdicts)
        verdicts_.clear();
    // After the forget the map is either empty or already kept under asked, so every entry shares
    // this snapshot.
    keptUnder_ = asked;
    verdicts_.insert_or_assign(address, std::move(verdict));
}

void KeptVerdicts::ForgetUnlessKeptUnder(const Judged& judged) {
    // keptUnder_ starts with no generation, so a match on that generation still clears.
    if (judged != keptUnder_ || judged.generation == foundation::kNoVerdictGeneration)
        verdicts_.clear();
}

} // namespace netfilter

/*
 * Maps the agent's published verdicts file lazily and answers from it only while its generation
 * equals the one asked for. A mapping that fails or shows another generation is tried once per
 * generation.
 */
#include "netfilter/entry/PublishedVerdictsView.h"

#include "foundation/core/SharedBlock.h"

namespace netfilter {

std::optional<foundation::PublishedVerdict> PublishedVerdictsView::Find(const std::string& address,
                                                                        std::int32_t generation,
                                                                        std::int32_t userId) {
    const foundation::PublishedVerdictsFile* file = Under(generation);
    if (!file)
        return std::nullopt;
    return foundation::FindPublishedVerdict(*file, generation, userId, address);
}

std::optional<platform::FileIdentity> PublishedVerdictsView::WordList(std::int32_t generation) {
    const foundation::PublishedVerdictsFile* file = Under(generation);
    if (!file)
        return std::nullopt;
    return foundation::PublishedWordList(*file, generation);
}

const foundation::PublishedVerdictsFile* PublishedVerdictsView::Under(std::int32_t generation) {
    if (generation == foundation::kNoVerdictGeneration)
        return nullptr;
    if (file_ && foundation::PublishedGeneration(*file_) == generation)
        return file_;
    // Already mapped once for this generation and the file showed another. For example, asked for
    // 7 while the remapped file shows 6: later calls with 7 return null at once, and only a new
    // generation, say 8, maps again.
    if (mappedUnder_ == generation)
        return nullptr;
    mappedUnder_ = generation;
    Map();
    return file_ && foundation::PublishedGeneration(*file_) == generation ? file_ : nullptr;
}

// A file that cannot be mapped or is of another layout publishes nothing:
// the agent is asked, as without it.
void PublishedVerdictsView::Map() {
    if (fileName_.empty())
        return;
    std::string error;
    // A file that fails to open gives no mapping, so file_ becomes null and lookups under this
    // generation find nothing.
    mapping_ = platform::RootsFileMapping::Open(fileName_,
                                                sizeof(foundation::PublishedVerdictsFile), error);
    file_ = mapping_ ? foundation::AsPublishedVerdicts(mapping_->Bytes()) : nullptr;
}

} // namespace netfilter

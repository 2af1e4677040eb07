#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netfilter {

// Aho-Corasick automaton over a set of distinct byte strings: one pass over a
// text reports every occurrence of every pattern, in order of its end.
// Bytes that occur in no pattern share one input class. The shallow states
// (those most texts stay in) have a full transition row; deeper states keep
// their edges sparse and fall back along their failure links, which keeps the
// memory near the size of the patterns.
class WordAutomaton {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Entries of the full transition rows (4 bytes each) at most.
    static constexpr std::size_t kDefaultDenseBudget = 1u << 19;

    WordAutomaton();
    // Patterns must be distinct and non-empty; pattern ids are their indexes.
    explicit WordAutomaton(const std::vector<std::string>& patterns,
                           std::size_t denseBudget = kDefaultDenseBudget);

    std::size_t PatternCount() const { return patternLength_.size(); }
    std::uint32_t PatternLength(std::uint32_t id) const { return patternLength_[id]; }

    // Calls onMatch(patternId, endPosition) for each occurrence, endPosition
    // being the index just behind it; stops when onMatch returns false.
    template <typename OnMatch> void Scan(std::string_view text, OnMatch&& onMatch) const {
        std::uint32_t state = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::uint32_t next = Step(state, classOf_[static_cast<std::uint8_t>(text[i])]);
            state = next & kStateMask;
            if ((next & kHasOutput) == 0) {
                continue;
            }
            for (std::uint32_t node = firstOutput_[state]; node != kNone;
                 node = outputLink_[node]) {
                if (!onMatch(output_[node], i + 1)) {
                    return;
                }
            }
        }
    }

private:
    struct Trie;

    // Transitions carry a flag when their target ends a pattern (itself or
    // along its failure links), so most steps need one load only.
    static constexpr std::uint32_t kHasOutput = 0x80000000u;
    static constexpr std::uint32_t kStateMask = 0x7FFFFFFFu;

    std::uint32_t Step(std::uint32_t state, std::uint8_t cls) const {
        while (state >= denseCount_) {
            for (std::uint32_t e = edgeBegin_[state]; e < edgeBegin_[state + 1]; ++e) {
                if (edgeClass_[e] == cls) {
                    return edgeTarget_[e];
                }
            }
            state = fail_[state];
        }
        return dense_[static_cast<std::size_t>(state) * classCount_ + cls];
    }

    void BuildClasses(const std::vector<std::string>& patterns);
    void Build(const Trie& trie, std::size_t denseBudget);

    std::array<std::uint8_t, 256> classOf_{};
    std::uint32_t classCount_ = 1;
    std::uint32_t denseCount_ = 0;
    std::vector<std::uint32_t> dense_;
    std::vector<std::uint32_t> fail_;
    std::vector<std::uint32_t> edgeBegin_;
    std::vector<std::uint8_t> edgeClass_;
    std::vector<std::uint32_t> edgeTarget_;
    std::vector<std::uint32_t> output_;
    std::vector<std::uint32_t> outputLink_;
    std::vector<std::uint32_t> firstOutput_;
    std::vector<std::uint32_t> patternLength_;
};

} // namespace netfilter

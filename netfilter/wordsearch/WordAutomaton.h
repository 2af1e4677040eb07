#pragma once

#include "netfilter/wordsearch/FlatImage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
//
// The automaton is built into an image (Write) and searched in place (Open):
// its tables are arrays of that image, checked when opened so that no search
// of a damaged image reads outside them or loops.
class WordAutomaton {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Entries of the full transition rows (4 bytes each) at most.
    static constexpr std::size_t kDefaultDenseBudget = 1u << 19;
    // Transitions carry a flag when their target ends a pattern (itself or
    // along its failure links), so most steps need one load only.
    static constexpr std::uint32_t kHasOutput = 0x80000000u;
    static constexpr std::uint32_t kStateMask = 0x7FFFFFFFu;

    // Where the tables lie in the image.
    struct Record {
        ArrayRef classOf; // 256 bytes
        ArrayRef dense;
        ArrayRef fail;
        ArrayRef edgeBegin;
        ArrayRef edgeClass;
        ArrayRef edgeTarget;
        ArrayRef output;
        ArrayRef outputLink;
        ArrayRef firstOutput;
        ArrayRef patternLength;
        std::uint32_t classCount;
        std::uint32_t denseCount;
    };

    // Patterns must be distinct and non-empty; pattern ids are their indexes.
    static Record Write(ImageWriter& image, const std::vector<std::string>& patterns,
                        std::size_t denseBudget = kDefaultDenseBudget);
    // False when the tables are not those of an automaton this class wrote
    // (sizes, classes, and with the whole check states and links that do not
    // lead back to the start).
    bool Open(const ImageReader& image, const Record& record,
              ImageReader::Check check = ImageReader::Check::Whole);

    std::size_t PatternCount() const { return patternLength_.size(); }
    std::uint32_t PatternLength(std::uint32_t id) const { return patternLength_[id]; }

    // Calls onMatch(patternId, endPosition) for each occurrence, endPosition
    // being the index just behind it; stops when onMatch returns false.
    // False when the tables were found damaged on the way (a state, link or
    // pattern out of range), which an image opened without the whole check
    // can hold: every index is checked where it is followed.
    template <typename OnMatch> bool Scan(std::string_view text, OnMatch&& onMatch) const {
        const std::size_t states = fail_.size();
        std::uint32_t state = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::uint32_t next = Step(state, classOf_[static_cast<std::uint8_t>(text[i])]);
            state = next & kStateMask;
            if (state >= states) {
                return false;
            }
            if ((next & kHasOutput) == 0) {
                continue;
            }
            for (std::uint32_t node = firstOutput_[state]; node != kNone;
                 node = outputLink_[node]) {
                if (node >= states || output_[node] >= patternLength_.size()) {
                    return false;
                }
                if (!onMatch(output_[node], i + 1)) {
                    return true;
                }
                if (outputLink_[node] != kNone && outputLink_[node] >= node) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    // The target of state (a state) on class cls, kNone when a failure link
    // does not lead to an earlier state.
    std::uint32_t Step(std::uint32_t state, std::uint8_t cls) const {
        while (state >= denseCount_) {
            const std::size_t end = std::min<std::size_t>(edgeBegin_[state + 1], edgeClass_.size());
            for (std::size_t e = edgeBegin_[state]; e < end; ++e) {
                if (edgeClass_[e] == cls) {
                    return edgeTarget_[e];
                }
            }
            if (fail_[state] >= state) {
                return kNone;
            }
            state = fail_[state];
        }
        return dense_[static_cast<std::size_t>(state) * classCount_ + cls];
    }

    bool ClassesValid() const;
    bool TransitionsValid() const;
    bool OutputsValid() const;

    std::span<const std::uint8_t> classOf_;
    std::uint32_t classCount_ = 1;
    std::uint32_t denseCount_ = 0;
    std::span<const std::uint32_t> dense_;
    std::span<const std::uint32_t> fail_;
    std::span<const std::uint32_t> edgeBegin_;
    std::span<const std::uint8_t> edgeClass_;
    std::span<const std::uint32_t> edgeTarget_;
    std::span<const std::uint32_t> output_;
    std::span<const std::uint32_t> outputLink_;
    std::span<const std::uint32_t> firstOutput_;
    std::span<const std::uint32_t> patternLength_;
};

} // namespace netfilter

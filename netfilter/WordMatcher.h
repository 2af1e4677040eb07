#pragma once

#include "netfilter/WordAutomaton.h"
#include "netfilter/WordList.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace netfilter {

// Whole-word search of several word lists over one automaton: the answer for
// a list is the first entry, in list order, for which ContainsWholeWord holds,
// found in one pass over the text instead of one search per word.
class WordMatcher {
public:
    static constexpr int kNotFound = -1;

    WordMatcher();
    explicit WordMatcher(const std::vector<const WordList*>& lists,
                         std::size_t denseBudget = WordAutomaton::kDefaultDenseBudget);

    // Index in list `which` of the first entry that occurs in text as a whole
    // word, or kNotFound.
    int FindFirst(std::size_t which, std::string_view text) const;

private:
    WordAutomaton automaton_;
    // Per list, per pattern: the first index of that word in the list, or -1.
    std::vector<std::vector<std::int32_t>> firstIndex_;
};

} // namespace netfilter

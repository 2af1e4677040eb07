/*
 * Builds a WordMatcher from word lists and tells which listed entry a text holds. Find runs the
 * run search and the automaton search over one list's tables into one best value that starts at
 * INT_MAX. An unchanged value means no hit, and kDamaged means damaged tables. Any other value is
 * an entry index, whose category string Find returns.
 */
#include "netfilter/wordsearch/WordMatcher.h"

#include <climits>

namespace netfilter {

WordMatcher::WordMatcher() = default;

WordMatcher::WordMatcher(const std::vector<const WordList*>& lists, std::size_t denseBudget) {
    // Write builds the image from the lists, and Open reads it back with a callback that returns
    // true for every string.
    Open(Write(lists, denseBudget), [](std::string_view) { return true; });
}

int WordMatcher::FirstCounted(const ListTables& list, std::uint32_t id) {
    // Widened to size_t so that id 0xFFFFFFFF cannot wrap to 0.
    if (id + std::size_t{1} >= list.occurrenceBegin.size()) {
        return kDamaged;
    }
    const std::uint32_t begin = list.occurrenceBegin[id];
    const std::uint32_t end = list.occurrenceBegin[id + 1];
    if (begin > end || end > list.occurrences.size()) {
        return kDamaged;
    }
    // The occurrences of pattern id are entry indexes in [begin, end). The first whose category
    // has a set counts value is returned, and kNotFound when none has.
    for (std::uint32_t k = begin; k < end; ++k) {
        std::uint32_t index = list.occurrences[k];
        if (index >= list.entryCategory.size() || list.entryCategory[index] >= list.counts.size()) {
            return kDamaged;
        }
        if (list.counts[list.entryCategory[index]]) {
            return static_cast<int>(index);
        }
    }
    return kNotFound;
}

WordMatcher::Hit WordMatcher::Find(std::size_t which, std::string_view text) const {
    // An unknown list number gives an empty Hit.
    if (which >= lists_.size()) {
        return {};
    }
    const ListTables& list = lists_[which];
    int best = INT_MAX;
    FindInRuns(list, text, best);
    FindInAutomaton(list, text, best);
    if (best == INT_MAX) {
        return {};
    }
    if (best == kDamaged) {
        return {kDamaged, {}};
    }
    return {best, list.categories[list.entryCategory[static_cast<std::size_t>(best)]]};
}

} // namespace netfilter

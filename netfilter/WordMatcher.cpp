#include "netfilter/WordMatcher.h"

#include "netfilter/WholeWord.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>

namespace netfilter {

namespace {
// Per word: where its search goes on after occurrences that were not whole
// (the part of the text ContainsWholeWord has already dropped).
struct Cursor {
    std::uint32_t generation = 0;
    std::size_t resume = 0;
};

thread_local std::vector<Cursor> tCursors;
thread_local std::uint32_t tGeneration = 0;

// Starts a search: every cursor counts as 0 again without touching them all.
std::uint32_t NextGeneration(std::size_t patternCount) {
    if (tCursors.size() < patternCount) {
        tCursors.resize(patternCount);
    }
    if (++tGeneration == 0) {
        std::fill(tCursors.begin(), tCursors.end(), Cursor{});
        tGeneration = 1;
    }
    return tGeneration;
}
} // namespace

WordMatcher::WordMatcher() = default;

WordMatcher::WordMatcher(const std::vector<const WordList*>& lists, std::size_t denseBudget) {
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<std::string> patterns;
    for (const WordList* list : lists) {
        for (const ListedWord& entry : list->Entries()) {
            if (!entry.word.empty() && ids.emplace(entry.word, patterns.size()).second) {
                patterns.push_back(entry.word);
            }
        }
    }
    for (const WordList* list : lists) {
        std::vector<std::int32_t> first(patterns.size(), kNotFound);
        const auto& entries = list->Entries();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index].word.empty()) {
                continue;
            }
            std::int32_t& slot = first[ids[entries[index].word]];
            if (slot == kNotFound) {
                slot = static_cast<std::int32_t>(index);
            }
        }
        firstIndex_.push_back(std::move(first));
    }
    automaton_ = WordAutomaton(patterns, denseBudget);
}

int WordMatcher::FindFirst(std::size_t which, std::string_view text) const {
    if (which >= firstIndex_.size()) {
        return kNotFound;
    }
    const std::vector<std::int32_t>& first = firstIndex_[which];
    const std::uint32_t generation = NextGeneration(automaton_.PatternCount());
    int best = INT_MAX;
    automaton_.Scan(text, [&](std::uint32_t id, std::size_t end) {
        std::int32_t index = first[id];
        if (index < 0 || index >= best) {
            return true;
        }
        std::size_t length = automaton_.PatternLength(id);
        std::size_t p = end - length;
        Cursor& cursor = tCursors[id];
        std::size_t from = cursor.generation == generation ? cursor.resume : 0;
        if (p < from) {
            return true;
        }
        std::string_view rest = text.substr(from);
        if (IsWholeWordAt(length, rest, p - from)) {
            best = index;
            return best > 0;
        }
        cursor = {generation, from + ResumeAfter(length, rest, p - from)};
        return true;
    });
    return best == INT_MAX ? kNotFound : best;
}

} // namespace netfilter

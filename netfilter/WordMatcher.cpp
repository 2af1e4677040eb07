#include "netfilter/WordMatcher.h"

#include "netfilter/AnsiText.h"
#include "netfilter/WholeWord.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>

namespace netfilter {

namespace {
constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;

constexpr std::array<bool, 128> MakeAsciiLetterTable() {
    std::array<bool, 128> table{};
    for (int b = 0; b < 128; ++b) {
        table[b] = IsWordChar(AnsiLower(static_cast<std::uint8_t>(b)));
    }
    return table;
}
constexpr std::array<bool, 128> kAsciiLetter = MakeAsciiLetterTable();

std::uint64_t HashStep(std::uint64_t hash, char c) {
    return (hash ^ static_cast<std::uint8_t>(c)) * kFnvPrime;
}

std::uint64_t Hash(std::string_view bytes) {
    std::uint64_t hash = kFnvOffset;
    for (char c : bytes) {
        hash = HashStep(hash, c);
    }
    return hash;
}

// The byte of a word that looks rarest in pages among those that are no
// ASCII letter: blanks, hyphens and digits only when the word has no other
// sign, bytes of 80..FF (common in Polish text) last.
std::uint8_t RequiredByte(std::string_view word) {
    auto rank = [](std::uint8_t b) {
        if (b >= 0x80) {
            return 0;
        }
        if (kAsciiLetter[b]) {
            return -1;
        }
        return b == ' ' ? 1 : b == '-' ? 2 : (b >= '0' && b <= '9') ? 3 : 4;
    };
    std::uint8_t required = static_cast<std::uint8_t>(word.front());
    int best = -2;
    for (char c : word) {
        std::uint8_t b = static_cast<std::uint8_t>(c);
        if (rank(b) > best) {
            required = b;
            best = rank(b);
        }
    }
    return required;
}

constexpr std::size_t kContextBits = std::size_t{1} << 16;

// Two bytes before and two after a required byte, hashed to 16 bits.
std::size_t ContextKey(std::string_view text, std::size_t at) {
    std::uint32_t bytes = 0;
    for (std::size_t i : {at - 2, at - 1, at + 1, at + 2}) {
        bytes = (bytes << 8) | static_cast<std::uint8_t>(text[i]);
    }
    return (bytes * 2654435761u) >> 16;
}

// The filter of a group's anchors; empty when some word has not two bytes
// before and two after its first required byte.
std::vector<std::uint64_t> MakeContextFilter(std::uint8_t required,
                                             const std::vector<std::string>& words) {
    std::vector<std::uint64_t> filter(kContextBits / 64, 0);
    for (const std::string& word : words) {
        std::size_t k = word.find(static_cast<char>(required));
        if (k < 2 || k + 2 >= word.size()) {
            return {};
        }
        std::size_t key = ContextKey(word, k);
        filter[key / 64] |= std::uint64_t{1} << (key % 64);
    }
    return filter;
}

bool OnlyLetters(std::string_view word) {
    for (std::size_t i = 0; i < word.size();) {
        TextChar c = CharAt(word, i);
        if (!c.letter) {
            return false;
        }
        i += c.length;
    }
    return true;
}

// Per automaton word: where its search goes on after occurrences that were
// not whole (the part of the text ContainsWholeWord has already dropped).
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

// At most two thirds full.
bool TableFull(std::size_t words, std::size_t size) {
    return 3 * words > 2 * size;
}

std::size_t TableSizeFor(std::size_t words) {
    std::size_t size = 64;
    while (TableFull(words, size)) {
        size *= 2;
    }
    return size;
}

// The table's hash: both halves of the 64-bit one.
std::uint32_t TableHash(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}
} // namespace

WordMatcher::WordMatcher() = default;

WordMatcher::WordMatcher(const std::vector<const WordList*>& lists, std::size_t denseBudget) {
    // The lists mostly share their words: the longest one sizes the table.
    std::size_t longest = 0;
    for (const WordList* list : lists) {
        longest = std::max(longest, list->Size());
    }
    words_.assign(TableSizeFor(longest), Slot{});
    wordSpan_.reserve(longest);
    std::vector<WordRef> automatonWords;
    for (const WordList* list : lists) {
        std::vector<std::int32_t>& first = firstIndex_.emplace_back(wordSpan_.size(), kNotFound);
        for (std::size_t index = 0; index < list->Size(); ++index) {
            std::string_view word = list->Word(index);
            if (word.empty()) {
                continue;
            }
            std::uint64_t hash = Hash(word);
            bool added = false;
            std::uint32_t id = Intern(word, TableHash(hash), added);
            if (added) {
                if (OnlyLetters(word)) {
                    AddRunWord(hash, word.size());
                } else {
                    automatonWords.push_back(
                        {static_cast<std::uint32_t>(wordBytes_.size() - word.size()),
                         static_cast<std::uint32_t>(word.size()), id});
                }
            }
            if (id >= first.size()) {
                first.resize(id + 1, kNotFound);
            }
            if (first[id] == kNotFound) {
                first[id] = static_cast<std::int32_t>(index);
            }
        }
    }
    for (std::vector<std::int32_t>& first : firstIndex_) {
        first.resize(wordSpan_.size(), kNotFound);
    }
    BuildGroups(automatonWords, denseBudget);
}

bool WordMatcher::Holds(const Slot& slot, std::uint32_t hash, std::string_view word) const {
    if (slot.hash != hash || wordSpan_[slot.id].length != word.size()) {
        return false;
    }
    return std::memcmp(wordBytes_.data() + wordSpan_[slot.id].offset, word.data(), word.size()) ==
           0;
}

std::uint32_t WordMatcher::Intern(std::string_view word, std::uint32_t hash, bool& added) {
    if (TableFull(wordSpan_.size() + 1, words_.size())) {
        GrowTable();
    }
    const std::size_t mask = words_.size() - 1;
    std::size_t at = hash & mask;
    for (; words_[at].id != kNoWord; at = (at + 1) & mask) {
        if (Holds(words_[at], hash, word)) {
            return words_[at].id;
        }
    }
    auto id = static_cast<std::uint32_t>(wordSpan_.size());
    words_[at] = {hash, id};
    wordSpan_.push_back(
        {static_cast<std::uint32_t>(wordBytes_.size()), static_cast<std::uint32_t>(word.size())});
    wordBytes_.append(word);
    added = true;
    return id;
}

void WordMatcher::GrowTable() {
    std::vector<Slot> old = std::move(words_);
    words_.assign(old.size() * 2, Slot{});
    const std::size_t mask = words_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id != kNoWord) {
            std::size_t at = slot.hash & mask;
            while (words_[at].id != kNoWord) {
                at = (at + 1) & mask;
            }
            words_[at] = slot;
        }
    }
}

void WordMatcher::AddRunWord(std::uint64_t hash, std::size_t length) {
    if (runFilter_.empty()) {
        runFilter_.assign(kRunFilterBits / 64, 0);
    }
    std::size_t bit = hash & (kRunFilterBits - 1);
    runFilter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    shortestRunWord_ = std::min(shortestRunWord_, length);
    longestRunWord_ = std::max(longestRunWord_, length);
}

void WordMatcher::BuildGroups(const std::vector<WordRef>& words, std::size_t denseBudget) {
    std::map<std::uint8_t, std::vector<WordRef>> grouped;
    for (const WordRef& word : words) {
        std::string_view bytes(wordBytes_.data() + word.offset, word.length);
        grouped[RequiredByte(bytes)].push_back(word);
    }
    for (auto& [required, members] : grouped) {
        AutomatonGroup& group = groups_.emplace_back();
        group.required = required;
        group.cursorBase = automatonWordCount_;
        std::vector<std::string> patterns;
        for (const WordRef& word : members) {
            group.reach = std::max<std::size_t>(group.reach, word.length);
            patterns.emplace_back(wordBytes_.data() + word.offset, word.length);
            group.wordId.push_back(word.id);
        }
        group.automaton = WordAutomaton(patterns, denseBudget);
        group.contextFilter = MakeContextFilter(required, patterns);
        automatonWordCount_ += patterns.size();
    }
}

std::uint32_t WordMatcher::FindRunWord(std::uint64_t hash, std::string_view run) const {
    if (runFilter_.empty() || run.size() < shortestRunWord_ || run.size() > longestRunWord_) {
        return kNoWord;
    }
    std::size_t bit = hash & (kRunFilterBits - 1);
    if ((runFilter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) {
        return kNoWord;
    }
    const std::uint32_t tableHash = TableHash(hash);
    const std::size_t mask = words_.size() - 1;
    for (std::size_t at = tableHash & mask; words_[at].id != kNoWord; at = (at + 1) & mask) {
        if (Holds(words_[at], tableHash, run)) {
            return words_[at].id;
        }
    }
    return kNoWord;
}

void WordMatcher::FindInRuns(const std::vector<std::int32_t>& first, std::string_view text,
                             int& best) const {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && best > 0) {
        TextChar c{1, false};
        while (i < n && !(c = CharAt(text, i)).letter) {
            i += c.length;
        }
        std::size_t start = i;
        std::uint64_t hash = kFnvOffset;
        while (i < n && (c = CharAt(text, i)).letter) {
            for (std::size_t end = i + c.length; i < end; ++i) {
                hash = HashStep(hash, text[i]);
            }
        }
        if (i > start) {
            std::uint32_t id = FindRunWord(hash, text.substr(start, i - start));
            if (id != kNoWord && first[id] != kNotFound && first[id] < best) {
                best = first[id];
            }
        }
    }
}

void WordMatcher::FindInAutomaton(const std::vector<std::int32_t>& first, std::string_view text,
                                  int& best) const {
    if (groups_.empty() || best == 0) {
        return;
    }
    const std::uint32_t generation = NextGeneration(automatonWordCount_);
    for (const AutomatonGroup& group : groups_) {
        FindInGroup(group, first, text, generation, best);
    }
}

std::size_t WordMatcher::NextAnchor(const AutomatonGroup& group, std::string_view text,
                                    std::size_t from) {
    while (from < text.size()) {
        std::size_t at = text.find(static_cast<char>(group.required), from);
        if (at == std::string_view::npos || group.contextFilter.empty()) {
            return at;
        }
        if (at >= 2 && at + 2 < text.size()) {
            std::size_t key = ContextKey(text, at);
            if (group.contextFilter[key / 64] & (std::uint64_t{1} << (key % 64))) {
                return at;
            }
        }
        from = at + 1;
    }
    return std::string_view::npos;
}

// Every occurrence of a group's word lies within reach of the group's byte:
// the automaton runs over those windows only (merged where they overlap), so
// it reports the occurrences in the order of the whole text.
void WordMatcher::FindInGroup(const AutomatonGroup& group, const std::vector<std::int32_t>& first,
                              std::string_view text, std::uint32_t generation, int& best) const {
    const std::size_t reach = group.reach;
    auto next = [&](std::size_t from) { return NextAnchor(group, text, from); };
    std::size_t required = next(0);
    while (required != std::string_view::npos && best > 0) {
        std::size_t start = required + 1 >= reach ? required + 1 - reach : 0;
        std::size_t end = std::min(text.size(), required + reach);
        required = next(required + 1);
        while (required != std::string_view::npos && required + 1 < end + reach) {
            end = std::min(text.size(), required + reach);
            required = next(required + 1);
        }
        group.automaton.Scan(text.substr(start, end - start),
                             [&](std::uint32_t pattern, std::size_t windowEnd) {
                                 return CheckOccurrence(group, first, text, pattern,
                                                        start + windowEnd, generation, best);
                             });
    }
}

bool WordMatcher::CheckOccurrence(const AutomatonGroup& group,
                                  const std::vector<std::int32_t>& first, std::string_view text,
                                  std::uint32_t pattern, std::size_t end, std::uint32_t generation,
                                  int& best) const {
    std::int32_t index = first[group.wordId[pattern]];
    if (index < 0 || index >= best) {
        return true;
    }
    std::size_t length = group.automaton.PatternLength(pattern);
    std::size_t p = end - length;
    Cursor& cursor = tCursors[group.cursorBase + pattern];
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
}

int WordMatcher::FindFirst(std::size_t which, std::string_view text) const {
    if (which >= firstIndex_.size()) {
        return kNotFound;
    }
    const std::vector<std::int32_t>& first = firstIndex_[which];
    int best = INT_MAX;
    FindInRuns(first, text, best);
    FindInAutomaton(first, text, best);
    return best == INT_MAX ? kNotFound : best;
}

} // namespace netfilter

#pragma once

#include "netfilter/WordAutomaton.h"
#include "netfilter/WordList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netfilter {

// Whole-word search of several word lists: the answer for a list is the first
// entry, in list order, for which ContainsWholeWord holds, found in one pass
// over the text instead of one search per word.
//
// A word made of letters only is whole exactly where it is a whole run of
// letters of the text, so those words are looked up run by run in a hash
// table. Words holding other characters (blanks, hyphens, digits) go through
// Aho-Corasick automata that follow ContainsWholeWord's search step by step,
// text it drops included.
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
    // Words with other characters, grouped by one byte each of them holds
    // (its rarest-looking one), so that an automaton only runs over the parts
    // of a text around that byte.
    struct AutomatonGroup {
        std::uint8_t required = 0;
        std::size_t reach = 0; // the longest word of the group
        std::size_t cursorBase = 0;
        WordAutomaton automaton;
        std::vector<std::uint32_t> wordId; // automaton pattern -> word id
        // The bytes around the first required byte of each word (two before,
        // two after), hashed: a required byte of the text without one of these
        // contexts starts no occurrence. Empty when a word lacks that context.
        std::vector<std::uint64_t> contextFilter;
    };
    // A slot of the table of distinct words: small, so that the table of
    // a long list stays near the processor.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t id = 0xFFFFFFFFu; // none: an empty slot
    };
    struct WordSpan {
        std::uint32_t offset;
        std::uint32_t length;
    };
    struct WordRef {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t id;
    };

    std::uint32_t Intern(std::string_view word, std::uint32_t hash, bool& added);
    void GrowTable();
    bool Holds(const Slot& slot, std::uint32_t hash, std::string_view word) const;
    void AddRunWord(std::uint64_t hash, std::size_t length);
    void BuildGroups(const std::vector<WordRef>& words, std::size_t denseBudget);
    static std::size_t NextAnchor(const AutomatonGroup& group, std::string_view text,
                                  std::size_t from);
    void FindInGroup(const AutomatonGroup& group, const std::vector<std::int32_t>& first,
                     std::string_view text, std::uint32_t generation, int& best) const;
    bool CheckOccurrence(const AutomatonGroup& group, const std::vector<std::int32_t>& first,
                         std::string_view text, std::uint32_t pattern, std::size_t end,
                         std::uint32_t generation, int& best) const;
    std::uint32_t FindRunWord(std::uint64_t hash, std::string_view run) const;
    void FindInRuns(const std::vector<std::int32_t>& first, std::string_view text, int& best) const;
    void FindInAutomaton(const std::vector<std::int32_t>& first, std::string_view text,
                         int& best) const;

    // Every distinct word once, its bytes in wordBytes_ at wordSpan_[id];
    // open addressing, size a power of two, at most two thirds full.
    std::string wordBytes_;
    std::vector<WordSpan> wordSpan_;
    std::vector<Slot> words_;

    // One bit per hash value (low bits) of the run words: most runs of a page
    // are no listed word and are told apart here, without touching the table.
    static constexpr std::size_t kRunFilterBits = std::size_t{1} << 20;
    std::vector<std::uint64_t> runFilter_;
    std::size_t shortestRunWord_ = SIZE_MAX;
    std::size_t longestRunWord_ = 0;

    std::vector<AutomatonGroup> groups_;
    std::size_t automatonWordCount_ = 0;

    // Per list, per word id: the first index of that word in the list, or -1.
    std::vector<std::vector<std::int32_t>> firstIndex_;
};

} // namespace netfilter

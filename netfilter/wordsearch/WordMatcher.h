#pragma once

#include "netfilter/wordsearch/AnchorContext.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "netfilter/wordsearch/WordAutomaton.h"
#include "netfilter/wordsearch/WordList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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
//
// The tables are built once into a flat image (Write), which a program can
// keep in a file, and searched in place (Open). Each entry of a list keeps
// its category; Open decides which categories count, so one image serves
// every profile: entries of the other categories are never found.
class WordMatcher {
public:
    static constexpr int kNotFound = -1;
    // The search met a damaged entry of the image: to be taken as a hit.
    static constexpr int kDamaged = -2;
    // The image's magic and layout version.
    static constexpr char kImageMagic[9] = "VGWORDS\x1A";
    static constexpr std::uint32_t kImageVersion = 6;

    struct Hit {
        int index = kNotFound;
        std::string_view category; // of the entry found; lies in the image
    };

    // Finds nothing in any list.
    WordMatcher();
    // Writes the image of lists and opens it with every category counting.
    explicit WordMatcher(const std::vector<const WordList*>& lists,
                         std::size_t denseBudget = WordAutomaton::kDefaultDenseBudget);

    static std::shared_ptr<const ImageBytes>
    Write(const std::vector<const WordList*>& lists,
          std::size_t denseBudget = WordAutomaton::kDefaultDenseBudget);
    // Searches image in place, counting the entries whose category
    // `counts` accepts. False, and nothing found afterwards, when image is not
    // an image of this version: the prefix and the place of every table are
    // checked. An image that only root can have written is not read further
    // here (a program reads only the pages its searches touch); any other is
    // checked whole (the checksum, every index in every table), so a damaged
    // one is refused. Either way a search checks every index it follows: a
    // damaged image can neither be read outside nor make a search loop, and
    // a damaged entry met is found as kDamaged.
    bool Open(std::shared_ptr<const ImageBytes> image,
              const std::function<bool(std::string_view category)>& counts);

    std::size_t ListCount() const { return lists_.size(); }

    // The first entry of list `which` that occurs in text as a whole word,
    // capitals folded (AnsiLowerCase) within the search, so the text is read
    // as it is; index kDamaged (no category) when the search met a damaged
    // entry.
    Hit Find(std::size_t which, std::string_view text) const;
    // Its index, or kNotFound.
    int FindFirst(std::size_t which, std::string_view text) const {
        return Find(which, text).index;
    }

    // The image: the root record, then the arrays it names. Word ids number
    // the distinct words of every list.
    struct GroupRecord {
        std::uint32_t required;
        std::uint32_t reach;
        std::uint32_t cursorBase;
        std::uint32_t unused;
        ArrayRef wordId;        // uint32 word id per automaton pattern
        ArrayRef contextFilter; // uint64, none or kContextBits / 64
        ArrayRef contextBytes;  // uint8, 256 where there is a context filter
        WordAutomaton::Record automaton;
    };
    struct ListRecord {
        ArrayRef occurrenceBegin; // uint32 per word id and one more
        ArrayRef occurrences;     // uint32 entry indexes
        ArrayRef entryCategory;   // uint32 per entry
        ArrayRef categoryBytes;   // char
        ArrayRef categorySpans;   // Span per category, into categoryBytes
    };
    struct Root {
        ArrayRef wordBytes;
        ArrayRef wordSpans; // Span per word id
        ArrayRef slots;     // Slot, a power of two
        ArrayRef runFilter; // uint64, none or RunFilterBits(run words) / 64
        ArrayRef groups;    // GroupRecord
        ArrayRef lists;     // ListRecord
        std::uint32_t shortestRunWord;
        std::uint32_t longestRunWord;
        std::uint32_t automatonWordCount;
        std::uint32_t unused;
    };
    // A slot of the table of distinct words: small, so that the table of
    // a long list stays near the processor.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t id = 0xFFFFFFFFu; // none: an empty slot
    };
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };

private:
    // Words with other characters, grouped by one byte each of them holds
    // (its rarest-looking one), so that an automaton only runs over the parts
    // of a text around that byte.
    struct AutomatonGroup {
        std::uint8_t required = 0;
        std::size_t reach = 0; // the longest word of the group
        std::size_t cursorBase = 0;
        WordAutomaton automaton;
        std::span<const std::uint32_t> wordId; // automaton pattern -> word id
        // The bytes around the first required byte of each word (two before,
        // two after), hashed: a required byte of the text without one of these
        // contexts starts no occurrence. Empty when a word lacks that context.
        std::span<const std::uint64_t> contextFilter;
        // Per byte value, bit p set when that byte of the text may stand at
        // context place p (two before, one before, one after, two after) of
        // some word: a cheap test before the context hash. Present with the
        // context filter.
        std::span<const std::uint8_t> contextBytes;
        AnchorContext context; // of required and contextBytes
    };
    // The entries of one list: for each word id the indexes of its entries
    // in list order (occurrences from occurrenceBegin[id] to
    // occurrenceBegin[id + 1]), and each entry's category.
    struct ListTables {
        std::span<const std::uint32_t> occurrenceBegin;
        std::span<const std::uint32_t> occurrences;
        std::span<const std::uint32_t> entryCategory;
        std::vector<std::string_view> categories;
        std::vector<bool> counts; // per category
    };
    class Builder;

    using Check = ImageReader::Check;
    bool OpenTables(const ImageReader& image, const std::function<bool(std::string_view)>& counts,
                    Check check);
    bool OpenWords(const ImageReader& image, const Root& root, Check check);
    bool OpenRunFilter(const ImageReader& image, const Root& root);
    bool OpenGroups(const ImageReader& image, const Root& root, Check check);
    bool OpenLists(const ImageReader& image, const Root& root,
                   const std::function<bool(std::string_view)>& counts, Check check);
    bool OpenGroup(const ImageReader& image, const GroupRecord& record, Check check,
                   AutomatonGroup& group) const;
    bool OpenList(const ImageReader& image, const ListRecord& record,
                  const std::function<bool(std::string_view)>& counts, Check check,
                  ListTables& list) const;
    bool TableShapeValid() const;
    bool WordsValid() const;
    static bool EntriesValid(const ListTables& list);

    // The slot names the word `lowered`; damaged when the slot or its word lies outside the
    // tables.
    bool Holds(const Slot& slot, std::uint32_t hash, std::string_view lowered, bool& damaged) const;
    // The index of the first counted entry of word id in list, kNotFound, or
    // kDamaged.
    static int FirstCounted(const ListTables& list, std::uint32_t id);
    class Anchors;
    // `lowered`: the text is in lower case already; else its windows are
    // folded for the automaton.
    void FindInGroup(const AutomatonGroup& group, const ListTables& list, std::string_view text,
                     bool lowered, std::uint32_t generation, int& best) const;
    bool CheckOccurrence(const AutomatonGroup& group, const ListTables& list, std::string_view text,
                         std::uint32_t pattern, std::size_t end, std::uint32_t generation,
                         int& best) const;
    // The word id of a run of letters in lower case; none, or the table is damaged.
    std::uint32_t FindRunWord(std::uint64_t hash, std::string_view lowered) const;
    bool InRunFilter(std::uint64_t hash) const;
    // Notes the run's word, if listed, in best.
    void NoteRunWord(const ListTables& list, std::uint64_t hash, std::string_view lowered,
                     int& best) const;
    // The best index with the run checked too.
    int CheckLongRun(const ListTables& list, std::string_view run, int best) const;
    void FindInRuns(const ListTables& list, std::string_view text, int& best) const;
    void FindInAutomaton(const ListTables& list, std::string_view text, int& best) const;

    std::shared_ptr<const ImageBytes> image_;

    // Every distinct word once, its bytes in wordBytes_ at wordSpan_[id];
    // open addressing, size a power of two, at most two thirds full.
    std::span<const char> wordBytes_;
    std::span<const Span> wordSpan_;
    std::span<const Slot> words_;

    // Four bits of one 64-bit word per run word, chosen by the high bits of
    // its hash: most runs of a page are no listed word and are told apart
    // here, without touching the table. A power of two of bits, 12 to 24 per
    // word, so that a long list lets through as few runs as a short one, and
    // the filter of a list of 20,000 words (32 KB) stays in the processor's
    // first-level cache, where the run search reads it for every run.
    static constexpr std::size_t kLeastRunFilterBits = std::size_t{1} << 16;
    static constexpr std::size_t kMostRunFilterBits = std::size_t{1} << 26;
    static constexpr std::size_t kRunFilterBitsPerWord = 12;
    static std::size_t RunFilterBits(std::size_t runWords);
    std::span<const std::uint64_t> runFilter_;
    unsigned runFilterShift_ = 64; // a hash shifted by it is its first bit
    std::size_t shortestRunWord_ = SIZE_MAX;
    std::size_t longestRunWord_ = 0;

    std::vector<AutomatonGroup> groups_;
    std::size_t automatonWordCount_ = 0;

    std::vector<ListTables> lists_;
};

} // namespace netfilter

/*
 * Builds the image that Write returns: the constructor sizes the word table by the longest list,
 * then interns every non-empty word of every list in list order, giving each distinct word a dense
 * id by first appearance. A word new to the table goes either to the run words, where only its
 * 64-bit hash and length are kept, or to the automaton words. Only once all lists are added are
 * the automaton groups written, in ascending order of their required byte. Finish then appends the
 * list tables, the word tables and the run filter, and writes the root naming them all. Every list
 * shares one id space, so every list's occurrence table has one begin per distinct word of all
 * lists plus one.
 */
#include "netfilter/wordsearch/AnchorFilter.h"
#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/RunHash.h"
#include "netfilter/wordsearch/WordMatcher.h"
#include "netfilter/wordsearch/WordTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <utility>

// The image's writer: the lists' words interned once, their tables built and
// written into the image.
namespace netfilter {

namespace {
// Steps by each character's length from CharAt, not byte by byte; an empty word would pass, but
// AddList never passes one.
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

// Each word's entries of a list: from begin[id] to begin[id + 1] in indexes.
struct Occurrences {
    std::vector<std::uint32_t> begin;
    std::vector<std::uint32_t> indexes;
};

// byWord: (word id, entry index) in list order; sorted by word id here.
Occurrences OccurrencesByWord(std::vector<std::pair<std::uint32_t, std::uint32_t>>& byWord,
                              std::size_t wordCount) {
    // Entries by word id, each word's in list order.
    std::stable_sort(byWord.begin(), byWord.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Counts each word's entries into begin[id + 1], then prefix-sums them: sorted pairs
    // (0,3),(0,7),(2,1) with wordCount 3 give counts [0,2,0,1], then begin [0,2,2,3], so word 1
    // has the empty range 2..2. The stable sort keeps each word's entries in list order, so its
    // first occurrence is its earliest entry.
    Occurrences occurrences{std::vector<std::uint32_t>(wordCount + 1, 0), {}};
    occurrences.indexes.reserve(byWord.size());
    for (const auto& [id, index] : byWord) {
        ++occurrences.begin[id + 1];
        occurrences.indexes.push_back(index);
    }
    for (std::size_t id = 1; id < occurrences.begin.size(); ++id) {
        occurrences.begin[id] += occurrences.begin[id - 1];
    }
    return occurrences;
}

// One category number per entry, including entries whose word is empty and so have no occurrence.
std::vector<std::uint32_t> EntryCategories(const WordList& list) {
    std::vector<std::uint32_t> entryCategory(list.Size());
    for (std::size_t index = 0; index < list.Size(); ++index) {
        entryCategory[index] = list.CategoryNumber(index);
    }
    return entryCategory;
}

// A list's category names, their bytes one after another.
struct CategoryNames {
    std::string bytes;
    std::vector<WordMatcher::Span> spans;
};

// Span i names the i-th name of Categories(); each offset is taken before that name's bytes are
// appended.
CategoryNames CategoryNamesOf(const WordList& list) {
    CategoryNames names;
    for (const std::string& category : list.Categories()) {
        names.spans.push_back({static_cast<std::uint32_t>(names.bytes.size()),
                               static_cast<std::uint32_t>(category.size())});
        names.bytes += category;
    }
    return names;
}
} // namespace

// The tables while they are built, written into an image at the end.
class WordMatcher::Builder {
public:
    Builder(const std::vector<const WordList*>& lists, std::size_t denseBudget);
    std::shared_ptr<const ImageBytes> Finish();

private:
    // A word by its place in wordBytes_ and its id.
    struct WordRef {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t id;
    };
    struct ListEntries {
        // Pairs in list order until WriteList sorts them by id.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> byWord; // (id, index)
        // Read again in WriteList, so the list must outlive Finish.
        const WordList* list;
    };

    void SizeTable(const std::vector<const WordList*>& lists);
    void AddList(const WordList& list);
    // The word's id; a word new to the table goes to the run words or to
    // the automaton words.
    std::uint32_t AddWord(std::string_view word);
    std::uint32_t Intern(std::string_view word, std::uint32_t hash, bool& added);
    void GrowTable();
    bool Holds(const Slot& slot, std::uint32_t hash, std::string_view word) const;
    void AddRunWord(std::uint64_t hash, std::size_t length);
    std::vector<std::uint64_t> RunFilter() const;
    std::map<std::uint8_t, std::vector<WordRef>> GroupsByRequiredByte() const;
    ArrayRef WriteGroups(std::size_t denseBudget);
    void WriteGroup(std::uint8_t required, const std::vector<WordRef>& members,
                    std::size_t denseBudget, GroupRecord& group);
    ArrayRef WriteLists();
    void WriteList(ListEntries& entries, ListRecord& record);

    ImageWriter image_;
    std::string wordBytes_;
    std::vector<Span> wordSpan_;
    std::vector<Slot> words_;
    // The full 64-bit hashes, not the slots' 32-bit TableHash, feed the run filter.
    std::vector<std::uint64_t> runHashes_;
    // 0xFFFFFFFF stands for no run word; Open maps it back to SIZE_MAX.
    std::uint32_t shortestRunWord_ = 0xFFFFFFFFu;
    std::uint32_t longestRunWord_ = 0;
    std::vector<WordRef> automatonWords_;
    // Patterns written so far; the next group's cursorBase.
    std::uint32_t automatonWordCount_ = 0;
    std::vector<ListEntries> lists_;
    ArrayRef groups_;
};

WordMatcher::Builder::Builder(const std::vector<const WordList*>& lists, std::size_t denseBudget) {
    SizeTable(lists);
    for (const WordList* list : lists) {
        AddList(*list);
    }
    // Groups are written only after every list is added, since any list may add automaton words;
    // so the group records precede the list tables in the image.
    groups_ = WriteGroups(denseBudget);
}

// The lists mostly share their words: the longest one sizes the table.
void WordMatcher::Builder::SizeTable(const std::vector<const WordList*>& lists) {
    std::size_t longest = 0;
    for (const WordList* list : lists) {
        longest = std::max(longest, list->Size());
    }
    // Only a starting size: Intern grows the table when the words of all lists exceed it.
    words_.assign(TableSizeFor(longest), Slot{});
    wordSpan_.reserve(longest);
}

void WordMatcher::Builder::AddList(const WordList& list) {
    ListEntries& entries = lists_.emplace_back(ListEntries{{}, &list});
    entries.byWord.reserve(list.Size());
    for (std::size_t index = 0; index < list.Size(); ++index) {
        std::string_view word = list.Word(index);
        // An empty word gets no id and no occurrence, so its entry is never found.
        if (word.empty()) {
            continue;
        }
        entries.byWord.emplace_back(AddWord(word), static_cast<std::uint32_t>(index));
    }
}

std::uint32_t WordMatcher::Builder::AddWord(std::string_view word) {
    std::uint64_t hash = Hash(word);
    bool added = false;
    std::uint32_t id = Intern(word, TableHash(hash), added);
    // A repeated word returns its first id and adds nothing, so each distinct word sits once in
    // either the run words or the automaton words.
    if (!added) {
        return id;
    }
    if (OnlyLetters(word)) {
        AddRunWord(hash, word.size());
    } else {
        // Intern has just appended the word at the end of wordBytes_, so its offset is the size
        // minus its length.
        automatonWords_.push_back({static_cast<std::uint32_t>(wordBytes_.size() - word.size()),
                                   static_cast<std::uint32_t>(word.size()), id});
    }
    return id;
}

bool WordMatcher::Builder::Holds(const Slot& slot, std::uint32_t hash,
                                 std::string_view word) const {
    // The cheap hash and length tests come first; only an occupied slot is passed, so slot.id is a
    // valid index.
    if (slot.hash != hash || wordSpan_[slot.id].length != word.size()) {
        return false;
    }
    return std::memcmp(wordBytes_.data() + wordSpan_[slot.id].offset, word.data(), word.size()) ==
           0;
}

std::uint32_t WordMatcher::Builder::Intern(std::string_view word, std::uint32_t hash, bool& added) {
    // Growing before probing keeps an empty slot, which is what ends the probe loop below; the
    // mask must be taken after any growth.
    if (TableFull(wordSpan_.size() + 1, words_.size())) {
        GrowTable();
    }
    const std::size_t mask = words_.size() - 1;
    std::size_t at = hash & mask;
    // Linear probing: on a hash collision the next slot, wrapping through the mask.
    for (; words_[at].id != kNoWord; at = (at + 1) & mask) {
        if (Holds(words_[at], hash, word)) {
            return words_[at].id;
        }
    }
    // Ids follow insertion order, so an id is the word's index in wordSpan_.
    auto id = static_cast<std::uint32_t>(wordSpan_.size());
    words_[at] = {hash, id};
    wordSpan_.push_back(
        {static_cast<std::uint32_t>(wordBytes_.size()), static_cast<std::uint32_t>(word.size())});
    wordBytes_.append(word);
    added = true;
    return id;
}

void WordMatcher::Builder::GrowTable() {
    std::vector<Slot> old = std::move(words_);
    // Doubling keeps a power-of-two size a power of two, as the masks need.
    words_.assign(old.size() * 2, Slot{});
    const std::size_t mask = words_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id != kNoWord) {
            // Reinserted by the stored hash alone; ids and word bytes stay as they are.
            std::size_t at = slot.hash & mask;
            while (words_[at].id != kNoWord) {
                at = (at + 1) & mask;
            }
            words_[at] = slot;
        }
    }
}

// Lengths are in bytes; the shortest and longest bound the run words in the root.
void WordMatcher::Builder::AddRunWord(std::uint64_t hash, std::size_t length) {
    runHashes_.push_back(hash);
    shortestRunWord_ = std::min(shortestRunWord_, static_cast<std::uint32_t>(length));
    longestRunWord_ = std::max(longestRunWord_, static_cast<std::uint32_t>(length));
}

std::vector<std::uint64_t> WordMatcher::Builder::RunFilter() const {
    // No run word, no filter; Open accepts an empty one.
    if (runHashes_.empty()) {
        return {};
    }
    const std::size_t bits = RunFilterBits(runHashes_.size());
    const unsigned shift = FilterShift(bits);
    // bits is at least 2^16, so it divides into whole 64-bit words.
    std::vector<std::uint64_t> filter(bits / 64, 0);
    for (std::uint64_t hash : runHashes_) {
        const RunFilterPlace place(hash, shift);
        filter[place.word] |= place.mask;
    }
    return filter;
}

std::map<std::uint8_t, std::vector<WordMatcher::Builder::WordRef>>
WordMatcher::Builder::GroupsByRequiredByte() const {
    // std::map iterates by byte value, so groups are written in ascending order of their required
    // byte.
    std::map<std::uint8_t, std::vector<WordRef>> grouped;
    for (const WordRef& word : automatonWords_) {
        std::string_view bytes(wordBytes_.data() + word.offset, word.length);
        grouped[RequiredByte(bytes)].push_back(word);
    }
    return grouped;
}

ArrayRef WordMatcher::Builder::WriteGroups(std::size_t denseBudget) {
    std::vector<GroupRecord> records;
    for (const auto& [required, members] : GroupsByRequiredByte()) {
        // WriteGroup appends the group's arrays to the image as it fills the record; the records
        // array itself is appended after all of them.
        WriteGroup(required, members, denseBudget, records.emplace_back());
    }
    return image_.Append(records);
}

void WordMatcher::Builder::WriteGroup(std::uint8_t required, const std::vector<WordRef>& members,
                                      std::size_t denseBudget, GroupRecord& group) {
    group.required = required;
    // Each group's patterns take the cursor range from cursorBase on: groups of 3 and then 5 words
    // get bases 0 and 3, and a total of 8.
    group.cursorBase = automatonWordCount_;
    group.reach = 0;
    std::vector<std::string> patterns;
    std::vector<std::uint32_t> wordId;
    for (const WordRef& word : members) {
        // Reach is the byte length of the group's longest word.
        group.reach = std::max(group.reach, word.length);
        patterns.emplace_back(wordBytes_.data() + word.offset, word.length);
        // Pattern p of the automaton is members[p], whose id is wordId[p].
        wordId.push_back(word.id);
    }
    group.automaton = WordAutomaton::Write(image_, patterns, denseBudget);
    group.wordId = image_.Append(wordId);
    group.contextFilter = image_.Append(MakeContextFilter(required, patterns));
    group.contextBytes = image_.Append(MakeContextBytes(required, patterns));
    automatonWordCount_ += static_cast<std::uint32_t>(patterns.size());
}

ArrayRef WordMatcher::Builder::WriteLists() {
    std::vector<ListRecord> records;
    for (ListEntries& entries : lists_) {
        WriteList(entries, records.emplace_back());
    }
    return image_.Append(records);
}

void WordMatcher::Builder::WriteList(ListEntries& entries, ListRecord& record) {
    // wordSpan_.size() counts the distinct words of all lists, so each occurrenceBegin has that
    // many plus one values, the length Open demands.
    const Occurrences occurrences = OccurrencesByWord(entries.byWord, wordSpan_.size());
    const std::vector<std::uint32_t> entryCategory = EntryCategories(*entries.list);
    const CategoryNames categories = CategoryNamesOf(*entries.list);
    record.occurrenceBegin = image_.Append(occurrences.begin);
    record.occurrences = image_.Append(occurrences.indexes);
    record.entryCategory = image_.Append(entryCategory);
    record.categoryBytes = image_.Append(std::span<const char>(categories.bytes));
    record.categorySpans = image_.Append(categories.spans);
}

std::shared_ptr<const ImageBytes> WordMatcher::Builder::Finish() {
    // Zero-initialised, so the unused field is written as zero.
    Root root{};
    // Already appended by the constructor; the lists, word tables and filter follow in this order.
    root.groups = groups_;
    root.lists = WriteLists();
    root.wordBytes = image_.Append(std::span<const char>(wordBytes_));
    root.wordSpans = image_.Append(wordSpan_);
    // Written with its empty slots, so that the matcher can probe it in place.
    root.slots = image_.Append(words_);
    root.runFilter = image_.Append(RunFilter());
    root.shortestRunWord = shortestRunWord_;
    root.longestRunWord = longestRunWord_;
    root.automatonWordCount = automatonWordCount_;
    return image_.Finish(kImageMagic, kImageVersion, root);
}

std::shared_ptr<const ImageBytes> WordMatcher::Write(const std::vector<const WordList*>& lists,
                                                     std::size_t denseBudget) {
    // A temporary Builder: the lists need only live through this call.
    return Builder(lists, denseBudget).Finish();
}

// 20,000 run words × 12 = 240,000 bits, rounded up to 262,144, which is 4,096 words or 32 KB;
// 3,000 words give 36,000, rounded to 65,536, which is also the floor.
std::size_t WordMatcher::RunFilterBits(std::size_t runWords) {
    return std::clamp(std::bit_ceil(runWords * kRunFilterBitsPerWord), kLeastRunFilterBits,
                      kMostRunFilterBits);
}

} // namespace netfilter

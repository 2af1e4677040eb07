/*
 * Opens an image in place: each table becomes a span into the image's bytes, which image_ keeps
 * alive once opening succeeds. Images that only root can have written get the Placement check:
 * array places and counts are verified, and the searches check the indexes they follow. Any other
 * image gets the Whole check, which also validates every index in advance. OpenTables reads the
 * root, then the words, run filter, groups and lists in that order, because the group and list
 * checks bound themselves by the word count and automaton word count set earlier. Any failure
 * resets the matcher to one that finds nothing.
 */
#include "netfilter/wordsearch/AnchorFilter.h"
#include "netfilter/wordsearch/WordMatcher.h"
#include "netfilter/wordsearch/WordTable.h"

#include <algorithm>
#include <bit>
#include <climits>

// The image's reader: where each table lies, and as far as the image's
// origin asks, whether its indexes hold.
namespace netfilter {

bool WordMatcher::Open(std::shared_ptr<const ImageBytes> image,
                       const std::function<bool(std::string_view)>& counts) {
    *this = WordMatcher();
    ImageReader reader;
    // A null image selects Whole here but is refused in the next line.
    const Check check = image && image->WrittenByRootOnly() ? Check::Placement : Check::Whole;
    if (!image || !reader.Open(image->Bytes(), kImageMagic, kImageVersion, sizeof(Root), check) ||
        !OpenTables(reader, counts, check)) {
        *this = WordMatcher();
        return false;
    }
    // Stored only on success; every span set above points into these bytes.
    image_ = std::move(image);
    return true;
}

bool WordMatcher::OpenTables(const ImageReader& image,
                             const std::function<bool(std::string_view)>& counts, Check check) {
    const Root root = image.Root<Root>();
    // The && order matters: OpenWords sets wordSpan_ and automatonWordCount_, which OpenGroup and
    // OpenList check against.
    return OpenWords(image, root, check) && OpenRunFilter(image, root) &&
           OpenGroups(image, root, check) && OpenLists(image, root, counts, check) && image.Tiled();
}

bool WordMatcher::OpenWords(const ImageReader& image, const Root& root, Check check) {
    if (!image.Get(root.wordBytes, wordBytes_) || !image.Get(root.wordSpans, wordSpan_) ||
        !image.Get(root.slots, words_) || !TableShapeValid() ||
        (check == Check::Whole && !WordsValid())) {
        return false;
    }
    // Every automaton word is a distinct word: that bounds the cursors.
    automatonWordCount_ = root.automatonWordCount;
    // Each automaton word is a distinct word, so a larger count marks a damaged root.
    return automatonWordCount_ <= wordSpan_.size();
}

bool WordMatcher::OpenRunFilter(const ImageReader& image, const Root& root) {
    if (!image.Get(root.runFilter, runFilter_)) {
        return false;
    }
    const std::size_t filterBits = runFilter_.size() * 64;
    // An empty filter means no run words; any other must be a power of two of bits within the
    // bounds RunFilterBits keeps.
    if (!runFilter_.empty() &&
        (!std::has_single_bit(filterBits) || filterBits < kLeastRunFilterBits ||
         filterBits > kMostRunFilterBits)) {
        return false;
    }
    runFilterShift_ = FilterShift(filterBits);
    // The Builder's 0xFFFFFFFF, for no run word, becomes SIZE_MAX, the value of a matcher without
    // run words.
    shortestRunWord_ = root.shortestRunWord == 0xFFFFFFFFu ? SIZE_MAX : root.shortestRunWord;
    longestRunWord_ = root.longestRunWord;
    return true;
}

bool WordMatcher::OpenGroups(const ImageReader& image, const Root& root, Check check) {
    std::span<const GroupRecord> groups;
    if (!image.Get(root.groups, groups)) {
        return false;
    }
    // Filled in place; on failure the partly opened groups are cleared by Open.
    groups_.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!OpenGroup(image, groups[g], check, groups_[g])) {
            return false;
        }
    }
    return true;
}

bool WordMatcher::OpenLists(const ImageReader& image, const Root& root,
                            const std::function<bool(std::string_view)>& counts, Check check) {
    std::span<const ListRecord> lists;
    if (!image.Get(root.lists, lists)) {
        return false;
    }
    lists_.resize(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l) {
        if (!OpenList(image, lists[l], counts, check, lists_[l])) {
            return false;
        }
    }
    return true;
}

// The table's size is a power of two, larger than the number of words.
bool WordMatcher::TableShapeValid() const {
    const std::size_t size = words_.size();
    // For 5 words the table needs at least 8 slots: nonzero, a power of two, and more slots than
    // words.
    return size != 0 && size <= kTableSizeLimit && (size & (size - 1)) == 0 &&
           wordSpan_.size() < size;
}

// Every word lies in the word bytes; the table has room (a search for an
// absent word ends at an empty slot) and names words that exist.
bool WordMatcher::WordsValid() const {
    const std::uint64_t bytes = wordBytes_.size();
    for (const Span& span : wordSpan_) {
        // Summed in 64 bits, so that offset 0xFFFFFFF0 with length 0x20 cannot wrap round and
        // pass.
        if (std::uint64_t{span.offset} + span.length > bytes) {
            return false;
        }
    }
    const std::size_t size = words_.size();
    std::size_t used = 0;
    for (const Slot& slot : words_) {
        if (slot.id != kNoWord) {
            // A slot's id indexes wordSpan_, so it must name an existing word.
            if (slot.id >= wordSpan_.size()) {
                return false;
            }
            ++used;
        }
    }
    return used < size;
}

bool WordMatcher::OpenGroup(const ImageReader& image, const GroupRecord& record, Check check,
                            AutomatonGroup& group) const {
    // Word ids must match the pattern count exactly, and the context bytes must come as 256
    // exactly when a context filter is present. The cursor range test subtracts only after
    // cursorBase has been bounded, so it cannot wrap; it keeps cursorBase + pattern below
    // automatonWordCount_, the cursor count a search allots.
    if (!group.automaton.Open(image, record.automaton, check) ||
        !image.Get(record.wordId, group.wordId, group.automaton.PatternCount()) ||
        !image.Get(record.contextFilter, group.contextFilter) ||
        (!group.contextFilter.empty() && group.contextFilter.size() != kContextBits / 64) ||
        !image.Get(record.contextBytes, group.contextBytes) ||
        group.contextBytes.size() != (group.contextFilter.empty() ? 0 : 256) ||
        record.cursorBase > automatonWordCount_ ||
        group.automaton.PatternCount() > automatonWordCount_ - record.cursorBase) {
        return false;
    }
    // Under Placement the word ids are left to the search, which checks each id it follows.
    if (check == Check::Whole &&
        std::any_of(group.wordId.begin(), group.wordId.end(),
                    [&](std::uint32_t id) { return id >= wordSpan_.size(); })) {
        return false;
    }
    // Only the low byte of the stored value is kept.
    group.required = static_cast<std::uint8_t>(record.required);
    // Built only once contextBytes has passed its size check.
    group.context = AnchorContext(group.required, group.contextBytes);
    group.reach = record.reach;
    group.cursorBase = record.cursorBase;
    return true;
}

bool WordMatcher::OpenList(const ImageReader& image, const ListRecord& record,
                           const std::function<bool(std::string_view)>& counts, Check check,
                           ListTables& list) const {
    std::span<const char> categoryBytes;
    std::span<const Span> categorySpans;
    // Exactly one begin per distinct word plus one, so that occurrenceBegin[id + 1] exists for
    // every id and back() below is safe.
    if (!image.Get(record.occurrenceBegin, list.occurrenceBegin, wordSpan_.size() + 1) ||
        !image.Get(record.occurrences, list.occurrences) ||
        !image.Get(record.entryCategory, list.entryCategory) ||
        !image.Get(record.categoryBytes, categoryBytes) ||
        !image.Get(record.categorySpans, categorySpans)) {
        return false;
    }
    // Entry indexes are returned as int, so each must fit in one.
    if (list.entryCategory.size() > INT_MAX) {
        return false;
    }
    for (const Span& span : categorySpans) {
        // 64-bit sum, as for the word spans.
        if (std::uint64_t{span.offset} + span.length > categoryBytes.size()) {
            return false;
        }
        std::string_view category(categoryBytes.data() + span.offset, span.length);
        list.categories.push_back(category);
        // counts is called once per category, here; a search reads only the stored answer.
        list.counts.push_back(counts(category));
    }
    // Placement skips the index checks.
    return check == Check::Placement || EntriesValid(list);
}

// Each word's occurrences lie in order inside the occurrences, each names an
// entry, and each entry a category.
bool WordMatcher::EntriesValid(const ListTables& list) {
    for (std::size_t id = 0; id + 1 < list.occurrenceBegin.size(); ++id) {
        // Each word's begin must not pass the next one's, or its range would be negative.
        if (list.occurrenceBegin[id] > list.occurrenceBegin[id + 1]) {
            return false;
        }
    }
    const std::size_t entries = list.entryCategory.size();
    // The last begin bounds every word's range inside the occurrences.
    if (list.occurrenceBegin.back() > list.occurrences.size()) {
        return false;
    }
    for (std::uint32_t index : list.occurrences) {
        if (index >= entries) {
            return false;
        }
    }
    for (std::uint32_t category : list.entryCategory) {
        if (category >= list.categories.size()) {
            return false;
        }
    }
    return true;
}

} // namespace netfilter

#include "netfilter/wordsearch/AnchorFilter.h"
#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/ByteMasks.h"
#include "netfilter/wordsearch/WholeWord.h"
#include "netfilter/wordsearch/WordMatcher.h"

#include <algorithm>
#include <bit>

// The automaton search: the words holding other characters than letters,
// found by their group's automaton in the windows around the group's anchor
// byte, each occurrence tested as ContainsWholeWord would.
namespace netfilter {

namespace {
// Per automaton word: where its search goes on after occurrences that were
// not whole (the part of the text ContainsWholeWord has already dropped).
struct Cursor {
    std::uint32_t generation = 0;
    std::size_t resume = 0;
};

thread_local std::vector<Cursor> tCursors;
thread_local std::uint32_t tGeneration = 0;
// The lower case of the text an automaton runs over.
thread_local std::string tLoweredWindow;
thread_local std::string tLoweredText;
// The candidate anchors of a text's blocks, found at once.
thread_local std::vector<std::uint64_t> tAnchorBlocks;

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

void WordMatcher::FindInAutomaton(const ListTables& list, std::string_view text, int& best) const {
    if (groups_.empty() || best <= 0) {
        return;
    }
    const std::uint32_t generation = NextGeneration(automatonWordCount_);
    bool loweredWhole = false;
    for (const AutomatonGroup& group : groups_) {
        // No byte of another case folds to an ASCII sign: its anchors are
        // found in the text itself. A byte above ASCII may stand for its
        // capital, in the text's lower-cased copy only.
        if (group.required < 0x80) {
            FindInGroup(group, list, text, false, generation, best);
            continue;
        }
        if (!loweredWhole) {
            AnsiLowerCaseInto(text, tLoweredText);
            loweredWhole = true;
        }
        FindInGroup(group, list, tLoweredText, true, generation, best);
    }
}

// The places of a group's byte in a text that may start an occurrence, in
// order. A block of 64 bytes at a time: the byte's places from a mask, each
// tested against the context bytes table without a branch, so that a page's
// many blanks cost neither a call nor a mispredicted jump each; the few left
// are tested against the context filter.
class WordMatcher::Anchors {
public:
    Anchors(const AutomatonGroup& group, std::string_view text, bool lowered)
        : group_(group), text_(text), lowered_(lowered),
          wideBlocks_(!group.contextFilter.empty() && text.size() >= kWideFrom &&
                              group.context.AllBlocksWide(text, tAnchorBlocks)
                          ? tAnchorBlocks.data()
                          : nullptr) {}

    // The first at or after `from`, npos when none is left.
    std::size_t Next(std::size_t from) {
        while (from < text_.size()) {
            const std::size_t block = from - from % kMaskBlock;
            if (block != blockAt_) {
                blockAt_ = block;
                candidates_ = Candidates(block);
            }
            std::uint64_t left = candidates_ & (~std::uint64_t{0} << (from - block));
            for (; left != 0; left &= left - 1) {
                const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(left));
                if (PassesFilter(at)) {
                    return at;
                }
            }
            from = block + kMaskBlock;
        }
        return std::string_view::npos;
    }

private:
    // Shorter texts (a line, an address) are read block by block as the
    // search goes, longer ones all at once where that is faster.
    static constexpr std::size_t kWideFrom = 4 * kMaskBlock;

    // The block's places of the byte that have two bytes on either side, each
    // of which may stand at its place; all places without a context filter.
    std::uint64_t Candidates(std::size_t block) const {
        if (group_.contextFilter.empty()) {
            return ByteBlock(text_, block).Equal(static_cast<char>(group_.required));
        }
        return wideBlocks_ ? wideBlocks_[block / kMaskBlock]
                           : group_.context.BlockOneByOne(text_, block);
    }

    bool PassesFilter(std::size_t at) const {
        if (group_.contextFilter.empty()) {
            return true;
        }
        std::size_t key = lowered_ ? ContextKey(text_, at) : FoldedContextKey(text_, at);
        return (group_.contextFilter[key / 64] & (std::uint64_t{1} << (key % 64))) != 0;
    }

    const AutomatonGroup& group_;
    std::string_view text_;
    bool lowered_;
    // The candidates of every block (tAnchorBlocks), or null. Held here: a
    // thread's variable in a loaded library costs a call at each use.
    const std::uint64_t* wideBlocks_;
    std::size_t blockAt_ = std::string_view::npos; // the block candidates_ is of
    std::uint64_t candidates_ = 0;
};

// Every occurrence of a group's word lies within reach of the group's byte:
// the automaton runs over those windows only (merged where they overlap), so
// it reports the occurrences in the order of the whole text.
void WordMatcher::FindInGroup(const AutomatonGroup& group, const ListTables& list,
                              std::string_view text, bool lowered, std::uint32_t generation,
                              int& best) const {
    const std::size_t reach = group.reach;
    Anchors anchors(group, text, lowered);
    auto next = [&](std::size_t from) { return anchors.Next(from); };
    std::size_t required = next(0);
    while (required != std::string_view::npos && best > 0) {
        std::size_t start = required + 1 >= reach ? required + 1 - reach : 0;
        std::size_t end = std::min(text.size(), required + reach);
        required = next(required + 1);
        while (required != std::string_view::npos && required + 1 < end + reach) {
            end = std::min(text.size(), required + reach);
            required = next(required + 1);
        }
        std::string_view window = text.substr(start, end - start);
        if (!lowered) {
            std::size_t offset = AnsiLowerCaseRangeInto(text, start, end, tLoweredWindow);
            window = std::string_view(tLoweredWindow).substr(offset, end - start);
        }
        bool intact = group.automaton.Scan(window, [&](std::uint32_t pattern,
                                                       std::size_t windowEnd) {
            return CheckOccurrence(group, list, text, pattern, start + windowEnd, generation, best);
        });
        if (!intact) {
            best = kDamaged;
        }
    }
}

bool WordMatcher::CheckOccurrence(const AutomatonGroup& group, const ListTables& list,
                                  std::string_view text, std::uint32_t pattern, std::size_t end,
                                  std::uint32_t generation, int& best) const {
    int index = FirstCounted(list, group.wordId[pattern]);
    std::size_t length = group.automaton.PatternLength(pattern);
    if (index == kDamaged || length == 0) {
        best = kDamaged;
        return false;
    }
    // A length beyond the text read so far is no pattern of this automaton.
    if (index == kNotFound || index >= best || length > end) {
        return true;
    }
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

} // namespace netfilter

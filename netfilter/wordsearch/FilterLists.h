#pragma once

#include "netfilter/wordsearch/WordList.h"
#include "netfilter/wordsearch/WordMatcher.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netfilter {

inline constexpr const char* kMarkerWord = "vigilor-stronazablokowana";

enum class TWordListId { PageWordList = 0, QueryWordList = 1 };

// The word and extension lists of one logged-in user. Built whole and then
// swapped in, so a reader never sees a list in the middle of a rebuild.
class FilterLists {
public:
    // The query list holds only the marker word; nothing else is listed.
    // Its search is built at its first use: a program's lists are mostly
    // replaced by a compiled list before they are searched.
    FilterLists();

    // Decodes the lines of "words.tmp" and adds the rows whose category is
    // among the blocked ones; a row's flag decides its lists. A word is
    // listed lower-cased, in each of the three encodings of a page.
    void AddWordFileLines(const std::vector<std::string>& lines, std::string_view key,
                          std::string_view contentRestr);
    // The same for the whole file's text: lines end at CR LF, LF or CR.
    void AddWordFileText(std::string_view text, std::string_view key,
                         std::string_view contentRestr);
    // The same with the rows of every category, for a compiled list that
    // serves every profile.
    void AddEveryWordFileText(std::string_view text, std::string_view key);
    void SetBlockedExtensions(bool exeBlocking, bool docBlocking);
    // Builds the search over the words added so far.
    void Compile();
    // The compiled list of the words added so far: the search's tables, to
    // be written to a file and used in place by UseCompiled.
    std::shared_ptr<const ImageBytes> CompiledList() const;
    // Searches a compiled list in place, counting the words of the
    // categories in contentRestr (and the marker word). False when the image
    // is refused (WordMatcher::Open): the search then finds nothing. The word
    // lists below stay as they were (empty unless words were added).
    bool UseCompiled(std::shared_ptr<const ImageBytes> image, std::string_view contentRestr);

    // The first word of the list, in list order, that occurs in text as a
    // whole word; category gets its category letter (empty for none). A
    // damaged entry of a compiled list met on the way counts as found, with
    // no category: the text is blocked, never let through.
    bool FindListedWord(TWordListId list, std::string_view text, std::string& category) const;
    bool IsBlockedExtension(std::string_view upperExt) const;

    // The lists as built here from "words.tmp" lines.
    const WordList& PageWordList() const { return pageWords_; }
    const WordList& QueryWordList() const { return queryWords_; }

private:
    // decoded: room for the decoded line, reused from line to line; no
    // contentRestr: rows of every category.
    void AddText(std::string_view text, std::string_view key,
                 const std::optional<std::string_view>& contentRestr);
    void AddLine(std::string_view line, std::string_view key,
                 const std::optional<std::string_view>& contentRestr, std::string& decoded);

    // The search: the one set by Compile or UseCompiled, else built from the
    // lists at the first search.
    const WordMatcher& Matcher() const;

    WordList pageWords_;
    WordList queryWords_;
    mutable WordMatcher matcher_;
    bool matcherSet_ = false;
    // Held apart so the lists stay movable.
    std::unique_ptr<std::once_flag> matcherBuilt_ = std::make_unique<std::once_flag>();
    std::vector<std::string> blockedExtensions_;
};

// One line of "words.tmp": pairs of hexadecimal digits, each XOR-ed with the
// repeating key. An odd last digit is ignored; a pair that is no hexadecimal
// number counts as 32.
std::string DecodeWordLine(std::string_view line, std::string_view key);
// The same into decoded, whose former content goes.
void DecodeWordLine(std::string_view line, std::string_view key, std::string& decoded);

// Requests for these are scanned ("PageExtList"), in this order.
const std::vector<std::string>& PageExtList();
inline constexpr const char* kJavaScriptExt = ".JS";

} // namespace netfilter

/*
 * Builds the word lists that decide blocking and the matcher that searches them. Each line of a
 * word file is hex-decoded and XORed with a repeating key, then split into TAB-separated word,
 * category and flag, and added to the page list, the query list or both. FindListedWord searches
 * through matcher_, which Compile builds from both lists. The constructor compiles once, when the
 * query list holds only the marker word. Blocked file extensions are a separate list, rebuilt on
 * each SetBlockedExtensions call.
 */
#include "netfilter/FilterLists.h"

#include "platform/codepage/HexDigit.h"

#include <algorithm>

namespace netfilter {

namespace {
// Field i (from 0) of a TAB-separated text; empty when there are fewer.
std::string_view Field(std::string_view text, int i) {
    // Each pass drops one field. For example, Field("a\tb\tc", 1) drops "a\t" and returns "b",
    // while field 3 finds no third tab and returns empty.
    for (; i > 0; --i) {
        std::size_t tab = text.find('\t');
        if (tab == std::string_view::npos) {
            return {};
        }
        text.remove_prefix(tab + 1);
    }
    return text.substr(0, text.find('\t'));
}
} // namespace

std::string DecodeWordLine(std::string_view line, std::string_view key) {
    std::string decoded;
    decoded.reserve(line.size() / 2);
    // Two hex digits make one output byte, and an odd trailing digit is dropped, so a 3-character
    // line yields one byte.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
        int high = platform::HexDigitValue(line[i]);
        int low = platform::HexDigitValue(line[i + 1]);
        // A pair holding a non-hex digit becomes 32 instead of ending the decode, so every later
        // pair is still read.
        int value = high < 0 || low < 0 ? 32 : high * 16 + low;
        if (!key.empty()) {
            // The key repeats: output byte n is XORed with key byte n mod the key's length.
            value ^= static_cast<unsigned char>(key[(i / 2) % key.size()]);
        }
        decoded += static_cast<char>(value);
    }
    return decoded;
}

const std::vector<std::string>& PageExtList() {
    // The list is never deleted, so the returned reference stays valid while other statics are
    // destroyed at unload.
    static const std::vector<std::string>* list =
        new std::vector<std::string>{".HTM",  ".HTML", ".PHP",   ".PHT", ".PHTML",      ".PHP3",
                                     ".PHP4", ".PHPS", ".PHP3P", ".ASP", kJavaScriptExt};
    return *list;
}

FilterLists::FilterLists() {
    // Category byte 0 is what FindListedWord reports as an empty category.
    queryWords_.AddWordWithCategory(kMarkerWord, '\0');
    Compile();
}

void FilterLists::AddWordFileLines(const std::vector<std::string>& lines, std::string_view key,
                                   std::string_view contentRestr) {
    for (const std::string& line : lines) {
        AddRow(DecodeWordLine(line, key), contentRestr);
    }
}

void FilterLists::AddRow(std::string_view decodedLine, std::string_view contentRestr) {
    std::string_view word = Field(decodedLine, 0);
    std::string_view category = Field(decodedLine, 1);
    std::string_view flag = Field(decodedLine, 2);
    // A row with no category, or whose category text is not found in contentRestr, is skipped.
    if (category.empty() || contentRestr.find(category) == std::string_view::npos) {
        return;
    }
    // With no flag the word blocks pages and queries; with flag "M" it blocks queries only; any
    // other flag drops the row.
    if (flag.empty()) {
        pageWords_.AddWordBothEncodings(word, category);
        queryWords_.AddWordBothEncodings(word, category);
    } else if (flag == "M") {
        queryWords_.AddWordBothEncodings(word, category);
    }
}

void FilterLists::SetBlockedExtensions(bool exeBlocking, bool docBlocking) {
    // Cleared first, so calling with both flags false leaves nothing blocked.
    blockedExtensions_.clear();
    if (exeBlocking) {
        blockedExtensions_.insert(blockedExtensions_.end(), {".COM", ".EXE", ".BAT"});
    }
    if (docBlocking) {
        blockedExtensions_.insert(
            blockedExtensions_.end(),
            {".DOC", ".XLS", ".MP3", ".MPE", ".MPG", ".MPEG", ".AVI", ".FLI", ".RAR", ".ZIP"});
    }
}

void FilterLists::Compile() {
    matcher_ = WordMatcher({&pageWords_, &queryWords_});
}

bool FilterLists::FindListedWord(TWordListId list, std::string_view text,
                                 std::string& category) const {
    // The list id is cast to the matcher's list index, so it must follow the order the lists were
    // given in Compile.
    int index = matcher_.FindFirst(static_cast<std::size_t>(list), text);
    if (index == WordMatcher::kNotFound) {
        return false;
    }
    const WordList& words = list == TWordListId::PageWordList ? pageWords_ : queryWords_;
    char categoryByte = words.Entries()[index].category;
    category = categoryByte == '\0' ? std::string() : std::string(1, categoryByte);
    return true;
}

bool FilterLists::IsBlockedExtension(std::string_view upperExt) const {
    // This is an exact match, so the caller must pass the extension upper-cased and with its dot,
    // as the stored entries are.
    return std::find(blockedExtensions_.begin(), blockedExtensions_.end(), upperExt) !=
           blockedExtensions_.end();
}

} // namespace netfilter

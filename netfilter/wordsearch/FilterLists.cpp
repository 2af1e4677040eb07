/*
 * Loads the filter's word lists from lines of hex pairs, optionally XOR-keyed; each decoded line
 * holds a word, a category and a flag, separated by TABs. Words are lowered and then go to a page
 * list, a query list or both; the object also holds the blocked file extensions. Compile or
 * UseCompiled settles the matcher; otherwise the first Matcher() call builds it once from both
 * lists. The matcher keeps the lists in page, query order, and FindListedWord's list index selects
 * between them.
 */
#include "netfilter/wordsearch/FilterLists.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "platform/codepage/HexDigit.h"

#include <algorithm>
#include <array>

namespace netfilter {

namespace {
// Field i (from 0) of a TAB-separated text; empty when there are fewer.
std::string_view Field(std::string_view text, int i) {
    // Skips i TABs: field 1 of "w\tc\tM" is "c", and field 2 of "w" is empty.
    for (; i > 0; --i) {
        std::size_t tab = text.find('\t');
        if (tab == std::string_view::npos) {
            return {};
        }
        text.remove_prefix(tab + 1);
    }
    return text.substr(0, text.find('\t'));
}

constexpr std::array<std::int8_t, 256> MakeHexTable() {
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        // A negative entry marks a character that is no hex digit.
        table[c] = static_cast<std::int8_t>(platform::HexDigitValue(static_cast<char>(c)));
    }
    return table;
}
constexpr std::array<std::int8_t, 256> kHexValue = MakeHexTable();

// Calls onLine for each line of text; lines end at CR LF, LF or CR.
template <typename OnLine> void ForEachLine(std::string_view text, OnLine&& onLine) {
    std::size_t start = 0;
    while (start < text.size()) {
        // CR LF counts as one line end, so "a\r\n\nb" gives "a", "" and "b". A final line end adds
        // no empty line, and an empty text gives none.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            onLine(text.substr(start));
            return;
        }
        onLine(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}
} // namespace

void DecodeWordLine(std::string_view line, std::string_view key, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < line.size() / 2; ++i) {
        int high = kHexValue[static_cast<unsigned char>(line[2 * i])];
        int low = kHexValue[static_cast<unsigned char>(line[2 * i + 1])];
        // Each two characters make one byte, and a pair that is not hex gives a blank. An odd last
        // character is dropped. A given key is XORed in byte by byte, repeating from its start.
        int value = high < 0 || low < 0 ? 32 : high * 16 + low;
        if (!key.empty()) {
            value ^= static_cast<unsigned char>(key[i % key.size()]);
        }
        decoded += static_cast<char>(value);
    }
}

std::string DecodeWordLine(std::string_view line, std::string_view key) {
    std::string decoded;
    DecodeWordLine(line, key, decoded);
    return decoded;
}

const std::vector<std::string>& PageExtList() {
    static const std::vector<std::string>* list =
        new std::vector<std::string>{".HTM",  ".HTML", ".PHP",   ".PHT", ".PHTML",      ".PHP3",
                                     ".PHP4", ".PHPS", ".PHP3P", ".ASP", kJavaScriptExt};
    return *list;
}

FilterLists::FilterLists() {
    // The query list gets kMarkerWord, with category '\0', before any file word.
    queryWords_.AddWordWithCategory(kMarkerWord, '\0');
}

void FilterLists::AddWordFileLines(const std::vector<std::string>& lines, std::string_view key,
                                   std::string_view contentRestr) {
    std::string decoded;
    for (const std::string& line : lines) {
        AddLine(line, key, contentRestr, decoded);
    }
}

void FilterLists::AddWordFileText(std::string_view text, std::string_view key,
                                  std::string_view contentRestr) {
    AddText(text, key, contentRestr);
}

void FilterLists::AddEveryWordFileText(std::string_view text, std::string_view key) {
    AddText(text, key, std::nullopt);
}

void FilterLists::AddText(std::string_view text, std::string_view key,
                          const std::optional<std::string_view>& contentRestr) {
    // A line holds at least a word, two TABs and a category letter: 8 digits.
    std::size_t rows = text.size() / 8;
    pageWords_.Reserve(rows, text.size());
    queryWords_.Reserve(rows + 1, text.size());
    std::string decoded;
    ForEachLine(text, [&](std::string_view line) { AddLine(line, key, contentRestr, decoded); });
}

void FilterLists::AddLine(std::string_view line, std::string_view key,
                          const std::optional<std::string_view>& contentRestr,
                          std::string& decoded) {
    DecodeWordLine(line, key, decoded);
    std::string_view category = Field(decoded, 1);
    std::string_view flag = Field(decoded, 2);
    // Lines with no category are dropped; with a restriction, the category must occur in it as a
    // substring.
    if (category.empty() ||
        (contentRestr && contentRestr->find(category) == std::string_view::npos)) {
        return;
    }
    // An empty flag puts the word in both lists and "M" puts it only in the query list; any other
    // flag puts it nowhere.
    bool page = flag.empty();
    if (!page && flag != "M") {
        return;
    }
    std::string word = AnsiLowerCase(Field(decoded, 0));
    if (page) {
        pageWords_.AddWordAllEncodings(word, category);
    }
    queryWords_.AddWordAllEncodings(word, category);
}

void FilterLists::SetBlockedExtensions(bool exeBlocking, bool docBlocking) {
    // Clearing first makes each call replace the earlier choice.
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
    matcherSet_ = true;
}

const WordMatcher& FilterLists::Matcher() const {
    // Before Compile or UseCompiled, the matcher is built lazily, and call_once keeps concurrent
    // callers to a single build.
    if (!matcherSet_) {
        std::call_once(*matcherBuilt_, [this] {
            matcher_ = WordMatcher({&pageWords_, &queryWords_});
        });
    }
    return matcher_;
}

std::shared_ptr<const ImageBytes> FilterLists::CompiledList() const {
    return WordMatcher::Write({&pageWords_, &queryWords_});
}

bool FilterLists::UseCompiled(std::shared_ptr<const ImageBytes> image,
                              std::string_view contentRestr) {
    auto counts = [contentRestr](std::string_view category) {
        return category.empty() || contentRestr.find(category) != std::string_view::npos;
    };
    // This is set even when the image is refused, so Matcher() then keeps the empty matcher and
    // builds none from the lists.
    matcherSet_ = true;
    // The image must hold exactly two lists, page then query, as Compile and CompiledList pass
    // them; counts accepts an empty category or one found in contentRestr.
    if (!matcher_.Open(std::move(image), counts) || matcher_.ListCount() != 2) {
        matcher_ = WordMatcher();
        return false;
    }
    return true;
}

bool FilterLists::FindListedWord(TWordListId list, std::string_view text,
                                 std::string& category) const {
    WordMatcher::Hit hit = Matcher().Find(static_cast<std::size_t>(list), text);
    if (hit.index == WordMatcher::kNotFound) {
        return false;
    }
    // Only the first character of the category is reported.
    category = hit.category.empty() ? std::string() : std::string(1, hit.category.front());
    return true;
}

bool FilterLists::IsBlockedExtension(std::string_view upperExt) const {
    // The match is exact, so the caller passes the extension upper-cased and with its dot, e.g.
    // ".EXE".
    return std::find(blockedExtensions_.begin(), blockedExtensions_.end(), upperExt) !=
           blockedExtensions_.end();
}

} // namespace netfilter

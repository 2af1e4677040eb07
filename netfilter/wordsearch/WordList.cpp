/*
 * Appends listed words to one shared byte buffer, recording each as an entry of offset, length and
 * category number. Category strings are numbered the first time they are seen. Both add methods go
 * through CategoryNumberOf and AddAppended. AddWordAllEncodings adds up to three entries for one
 * word, all with the same category number.
 */
#include "netfilter/wordsearch/WordList.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "platform/codepage/Codepage.h"

#include <algorithm>

namespace netfilter {

char WordList::Category(std::size_t i) const {
    const std::string& category = categories_[entries_[i].category];
    // An empty category, which AddWordWithCategory makes from a 0 byte, reads back as 0.
    return category.empty() ? '\0' : category.front();
}

// A table holds a handful of categories: the last one used comes first.
std::uint32_t WordList::CategoryNumberOf(std::string_view category) {
    // Rows of one category usually follow each other, so the last entry's category is tried before
    // the linear search; an empty list skips this shortcut.
    if (!entries_.empty() && categories_[entries_.back().category] == category) {
        return entries_.back().category;
    }
    auto found = std::find(categories_.begin(), categories_.end(), category);
    if (found == categories_.end()) {
        found = categories_.emplace(categories_.end(), category);
    }
    return static_cast<std::uint32_t>(found - categories_.begin());
}

void WordList::AddAppended(std::size_t offset, std::uint32_t category) {
    // Offset and length are stored in 32 bits each.
    entries_.push_back({static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(bytes_.size() - offset), category});
}

void WordList::AddWordWithCategory(std::string_view word, char categoryByte) {
    // A 0 byte becomes the empty category and any other byte a one-letter one, so 'p' becomes "p".
    std::uint32_t category = CategoryNumberOf(
        categoryByte == '\0' ? std::string_view() : std::string_view(&categoryByte, 1));
    std::size_t offset = bytes_.size();
    bytes_.append(word);
    AddAppended(offset, category);
}

void WordList::AddWordAllEncodings(std::string_view word, std::string_view category) {
    std::uint32_t number = CategoryNumberOf(category);
    std::size_t offset = bytes_.size();
    bytes_.append(word);
    AddAppended(offset, number);
    auto differsInIso = [](char c) {
        auto b = static_cast<std::uint8_t>(c);
        return ToIso88592Byte(b) != b;
    };
    // The ISO-8859-2 form is added only when some byte maps to another value; it is converted byte
    // by byte.
    if (std::any_of(word.begin(), word.end(), differsInIso)) {
        offset = bytes_.size();
        for (char c : word) {
            bytes_ += static_cast<char>(ToIso88592Byte(static_cast<std::uint8_t>(c)));
        }
        AddAppended(offset, number);
    }
    // A word of ASCII bytes only is the same in UTF-8, so that form is added only when some byte
    // has its top bit set.
    if (std::any_of(word.begin(), word.end(), [](char c) { return (c & 0x80) != 0; })) {
        offset = bytes_.size();
        platform::AppendCp1250AsUtf8(bytes_, word);
        AddAppended(offset, number);
    }
}

void WordList::Reserve(std::size_t words, std::size_t bytes) {
    entries_.reserve(words);
    bytes_.reserve(bytes);
}

} // namespace netfilter

/*
 * Keeps every listed word's bytes back to back in one buffer, each entry holding an offset, a
 * length and a category byte. AddWordAllEncodings adds the word as given, then its ISO-8859-2 form
 * if any byte converts differently, then its UTF-8 form if any byte is above ASCII.
 */
#include "netfilter/WordList.h"

#include "netfilter/AnsiText.h"
#include "platform/codepage/Codepage.h"

#include <algorithm>

namespace netfilter {

void WordList::AddAppended(std::size_t offset, char categoryByte) {
    // The length is whatever was appended since offset, so the word's bytes must be appended
    // before this call.
    entries_.push_back({static_cast<std::uint32_t>(offset),
                        static_cast<std::uint32_t>(bytes_.size() - offset), categoryByte});
}

void WordList::AddWordWithCategory(std::string_view word, char categoryByte) {
    std::size_t offset = bytes_.size();
    bytes_.append(word);
    AddAppended(offset, categoryByte);
}

void WordList::AddWordAllEncodings(std::string_view word, std::string_view category) {
    // An empty category gives the category byte '\0'.
    char categoryByte = category.empty() ? '\0' : category.front();
    AddWordWithCategory(word, categoryByte);
    auto differsInIso = [](char c) {
        auto b = static_cast<std::uint8_t>(c);
        return ToIso88592Byte(b) != b;
    };
    if (std::any_of(word.begin(), word.end(), differsInIso)) {
        std::size_t offset = bytes_.size();
        for (char c : word) {
            bytes_ += static_cast<char>(ToIso88592Byte(static_cast<std::uint8_t>(c)));
        }
        AddAppended(offset, categoryByte);
    }
    // A word with no byte above ASCII gets no UTF-8 entry.
    if (std::any_of(word.begin(), word.end(), [](char c) { return (c & 0x80) != 0; })) {
        std::size_t offset = bytes_.size();
        platform::AppendCp1250AsUtf8(bytes_, word);
        AddAppended(offset, categoryByte);
    }
}

void WordList::Reserve(std::size_t words, std::size_t bytes) {
    entries_.reserve(words);
    bytes_.reserve(bytes);
}

} // namespace netfilter

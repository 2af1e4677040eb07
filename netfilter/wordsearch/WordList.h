#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netfilter {

// Listed words, each with the category it blocks, in the order they came; a
// search takes the first entry that matches. The words' bytes share one
// buffer, so a list of many thousand words is a few allocations. Categories
// are kept as the rows give them (a word of the table may name more than a
// letter) and numbered in the order they first came.
class WordList {
public:
    void AddWordWithCategory(std::string_view word, char categoryByte);
    // Adds a Windows-1250 word with its category, then its ISO-8859-2 form and
    // its UTF-8 form, each where it differs from the Windows-1250 one: a page
    // is searched in all three encodings at once.
    void AddWordAllEncodings(std::string_view word, std::string_view category);

    std::size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    std::string_view Word(std::size_t i) const {
        return std::string_view(bytes_).substr(entries_[i].offset, entries_[i].length);
    }
    // The first byte of the entry's category, 0 for an empty one.
    char Category(std::size_t i) const;
    // The number of the entry's category among Categories().
    std::uint32_t CategoryNumber(std::size_t i) const { return entries_[i].category; }
    const std::vector<std::string>& Categories() const { return categories_; }

    void Reserve(std::size_t words, std::size_t bytes);

private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t category;
    };
    std::uint32_t CategoryNumberOf(std::string_view category);
    // Records the bytes appended to bytes_ since offset as one entry.
    void AddAppended(std::size_t offset, std::uint32_t category);

    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<std::string> categories_;
};

} // namespace netfilter

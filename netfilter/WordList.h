#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace netfilter {

// One listed word with the category letter it blocks.
struct ListedWord {
    std::string word;
    char category;
};

// Listed words in the order they came; a search takes the first entry that
// matches.
class WordList {
public:
    void AddWordWithCategory(std::string_view word, char categoryByte);
    // Adds the word with the first byte of category, and its ISO-8859-2 form
    // too when that differs.
    void AddWordBothEncodings(std::string_view word, std::string_view category);

    const std::vector<ListedWord>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

private:
    std::vector<ListedWord> entries_;
};

} // namespace netfilter

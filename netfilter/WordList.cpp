#include "netfilter/WordList.h"

#include "netfilter/AnsiText.h"

namespace netfilter {

void WordList::AddWordWithCategory(std::string_view word, char categoryByte) {
    entries_.push_back({std::string(word), categoryByte});
}

void WordList::AddWordBothEncodings(std::string_view word, std::string_view category) {
    char categoryByte = category.empty() ? '\0' : category.front();
    AddWordWithCategory(word, categoryByte);
    std::string iso = ToIso88592(word);
    if (iso != word) {
        AddWordWithCategory(iso, categoryByte);
    }
}

} // namespace netfilter

/*
 * Keeps one topic's keyword list and the database's full keyword list, both sorted by a
 * case-folded comparison, with a changed flag guarding the write back. SetTopic must come first:
 * it loads both lists and clears the flag. The edit methods change the topic's list and set the
 * flag, and SaveKeywords writes the list through HelpDatabase only while the flag is set.
 */
#include "helpdesk/core/TTopicKeywords.h"

#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/HelpSchema.h"
#include "platform/db/FoldCase.h"
#include "platform/db/Table.h"

#include <algorithm>

namespace helpdesk {

using platform::db::detail::CompareFoldedCase;

namespace {

bool KeywordLess(const std::string& a, const std::string& b) {
    return CompareFoldedCase(a, b) < 0;
}

} // namespace

void TTopicKeywords::SetTopic(int TopicID) {
    topicID_ = TopicID;
    keywords_ = database_.TopicKeywords(TopicID);
    Sort();
    allKeywords_.clear();
    platform::db::Table all(database_.dbMain(), kKeywordTable, platform::db::Access::ReadOnly);
    all.SetIndex("idxKeyword");
    HelpDatabase::CollectFieldValues(all, "keyword", allKeywords_);
    // IsKnownKeyword and NearestKeyword search with KeywordLess, so the list is sorted again by
    // that comparator whatever order the index gave.
    std::stable_sort(allKeywords_.begin(), allKeywords_.end(), KeywordLess);
    changed_ = false;
}

bool TTopicKeywords::AddKeyword(const std::string& Keyword) {
    // InTopic matches exact text, so "Help" is added beside "help".
    if (Keyword.empty() || InTopic(Keyword))
        return false;
    keywords_.push_back(Keyword);
    Sort();
    changed_ = true;
    return true;
}

void TTopicKeywords::SetKeyword(std::size_t Index, const std::string& Keyword) {
    if (Index >= keywords_.size())
        return;
    if (Keyword.empty()) {
        RemoveKeyword(Index);
        return;
    }
    // The sort may move the entry, so Index may name another keyword afterwards.
    keywords_[Index] = Keyword;
    Sort();
    changed_ = true;
}

void TTopicKeywords::RemoveKeyword(std::size_t Index) {
    if (Index >= keywords_.size())
        return;
    keywords_.erase(keywords_.begin() + static_cast<std::ptrdiff_t>(Index));
    changed_ = true;
}

bool TTopicKeywords::InTopic(const std::string& Keyword) const {
    return std::find(keywords_.begin(), keywords_.end(), Keyword) != keywords_.end();
}

bool TTopicKeywords::IsKnownKeyword(const std::string& Keyword) const {
    return std::binary_search(allKeywords_.begin(), allKeywords_.end(), Keyword, KeywordLess);
}

std::string TTopicKeywords::NearestKeyword(const std::string& Text) const {
    // For {"apple", "Banana", "cherry"}, Text "b" gives "Banana" and "d" gives "".
    auto it = std::lower_bound(allKeywords_.begin(), allKeywords_.end(), Text, KeywordLess);
    return it == allKeywords_.end() ? std::string() : *it;
}

void TTopicKeywords::SaveKeywords() {
    if (!changed_)
        return;
    // The flag is cleared only after the write returns, so a write that throws leaves it set.
    database_.SaveTopicKeywords(topicID_, keywords_);
    changed_ = false;
}

void TTopicKeywords::Sort() {
    std::stable_sort(keywords_.begin(), keywords_.end(), KeywordLess);
}

} // namespace helpdesk

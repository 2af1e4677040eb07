#pragma once

#include <string>
#include <vector>

namespace helpdesk {

class HelpDatabase;

// The keywords of one topic as the topic dialog's keyword frame edits them:
// chosen from all keywords or typed anew, written as a whole set by
// SaveKeywords after the topic was posted, and only when something changed.
class TTopicKeywords {
public:
    explicit TTopicKeywords(HelpDatabase& Database) : database_(Database) {}

    // Binds the list to a topic: its keywords, and every keyword's text.
    void SetTopic(int TopicID);
    // A new topic's id, given after binding: the list stays as edited.
    void SetTopicID(int TopicID) { topicID_ = TopicID; }
    int TopicID() const { return topicID_; }
    bool Changed() const { return changed_; }

    // The topic's keywords in keyword order (letter case ignored).
    const std::vector<std::string>& Keywords() const { return keywords_; }
    // Every keyword of the database, in the same order.
    const std::vector<std::string>& AllKeywords() const { return allKeywords_; }

    // Adds a keyword; false, adding nothing, when the list holds exactly that
    // text already.
    bool AddKeyword(const std::string& Keyword);
    // Replaces the text of one entry (typed in the grid); an empty text
    // removes it.
    void SetKeyword(std::size_t Index, const std::string& Keyword);
    void RemoveKeyword(std::size_t Index);
    // The list holds exactly this text (the all-keywords grid's mark).
    bool InTopic(const std::string& Keyword) const;
    // Some keyword of the database has this text, letter case ignored: a
    // typed keyword that will be linked, not added.
    bool IsKnownKeyword(const std::string& Keyword) const;
    // The first keyword at or after Text in keyword order ("" when none).
    std::string NearestKeyword(const std::string& Text) const;

    // Writes the list as the topic's keyword set when it changed.
    void SaveKeywords();

private:
    void Sort();

    HelpDatabase& database_;
    int topicID_ = -1;
    bool changed_ = false;
    std::vector<std::string> keywords_;
    std::vector<std::string> allKeywords_;
};

} // namespace helpdesk

#include "helpdesk/core/TopicShape.h"

#include <algorithm>
#include <map>

namespace helpdesk {

using platform::db::Value;

namespace {

std::optional<int> IntegerOf(const Value& value) {
    if (!value.IsInteger())
        return std::nullopt;
    return static_cast<int>(value.Integer());
}

std::string Describe(const std::vector<TopicLink>& Topics, int row) {
    const auto& id = Topics[static_cast<std::size_t>(row)].TopicID;
    return id ? "topic " + std::to_string(*id) : "the topic in place " + std::to_string(row + 1);
}

// The rows with a number of their own: the first row of each number.
std::map<int, int> RowsByNumber(const std::vector<TopicLink>& Topics,
                                std::vector<std::string>& Faults) {
    std::map<int, int> rows;
    for (int row = 0; row < static_cast<int>(Topics.size()); ++row) {
        const auto& id = Topics[static_cast<std::size_t>(row)].TopicID;
        if (!id || *id <= 0)
            Faults.push_back("the topic in place " + std::to_string(row + 1) + " has no number");
        else if (!rows.emplace(*id, row).second)
            Faults.push_back("topic number " + std::to_string(*id) + " is used twice");
    }
    return rows;
}

} // namespace

TopicPlacement PlaceTopics(const std::vector<TopicLink>& Topics) {
    TopicPlacement placement;
    auto& faults = placement.Faults;
    const int count = static_cast<int>(Topics.size());
    const std::map<int, int> rows = RowsByNumber(Topics, faults);
    auto& parents = placement.ParentRow;
    parents.assign(static_cast<std::size_t>(count), -1);
    for (int row = 0; row < count; ++row) {
        const TopicLink& topic = Topics[static_cast<std::size_t>(row)];
        const bool numbered =
            topic.TopicID && rows.count(*topic.TopicID) && rows.at(*topic.TopicID) == row;
        if (!topic.Parent)
            faults.push_back(Describe(Topics, row) + " has no parent");
        else if (auto found = rows.find(*topic.Parent); numbered && found != rows.end())
            parents[static_cast<std::size_t>(row)] = found->second;
    }
    // Each chain is walked once: 0 not yet seen, 1 on the chain being walked,
    // 2 known to reach the top.
    std::vector<char> state(static_cast<std::size_t>(count), 0);
    for (int start = 0; start < count; ++start) {
        std::vector<int> chain;
        int row = start;
        while (row != -1 && state[static_cast<std::size_t>(row)] == 0) {
            state[static_cast<std::size_t>(row)] = 1;
            chain.push_back(row);
            row = parents[static_cast<std::size_t>(row)];
        }
        if (row != -1 && state[static_cast<std::size_t>(row)] == 1) {
            // The chain came back to itself: the row it came back to goes to
            // the top, which ends the loop.
            std::string loop;
            for (auto it = std::find(chain.begin(), chain.end(), row); it != chain.end(); ++it)
                loop += (loop.empty() ? "" : ", ") + Describe(Topics, *it);
            faults.push_back("the parents of " + loop + " go round in a loop");
            parents[static_cast<std::size_t>(row)] = -1;
            placement.LoopCuts.push_back(row);
        }
        for (int walked : chain)
            state[static_cast<std::size_t>(walked)] = 2;
    }
    return placement;
}

std::vector<TopicLink> ReadTopicLinks(platform::db::Database& Database) {
    auto result =
        Database.Query("SELECT \"id_topic\", \"parent\" FROM \"topic\" ORDER BY \"order\"");
    std::vector<TopicLink> links;
    links.reserve(result.rows.size());
    for (const auto& row : result.rows)
        links.push_back({IntegerOf(row[0]), IntegerOf(row[1])});
    return links;
}

int MendTopicTree(platform::db::Database& Database) {
    auto result = Database.Query(
        "SELECT \"order\", \"id_topic\", \"parent\" FROM \"topic\" ORDER BY \"order\"");
    std::vector<TopicLink> links;
    for (const auto& row : result.rows)
        links.push_back({IntegerOf(row[1]), IntegerOf(row[2])});
    const TopicPlacement placement = PlaceTopics(links);
    if (placement.Faults.empty())
        return 0;
    std::vector<TopicLink> mended = links;
    for (int row : placement.LoopCuts)
        mended[static_cast<std::size_t>(row)].Parent = 0;
    int nextFree = 1;
    for (const auto& link : links)
        nextFree = std::max(nextFree, link.TopicID.value_or(0) + 1);
    std::map<int, bool> numberUsed;
    for (auto& link : mended) {
        if (!link.TopicID || *link.TopicID <= 0 || numberUsed[*link.TopicID])
            link.TopicID = nextFree++;
        numberUsed[*link.TopicID] = true;
        link.Parent = link.Parent.value_or(0);
    }
    int changed = 0;
    platform::db::RunInTransaction(Database, [&] {
        for (std::size_t row = 0; row < links.size(); ++row) {
            if (mended[row].TopicID == links[row].TopicID &&
                mended[row].Parent == links[row].Parent)
                continue;
            Database.ExecSQL(
                "UPDATE \"topic\" SET \"id_topic\" = ?, \"parent\" = ? WHERE \"order\" = ?",
                {Value(*mended[row].TopicID), Value(*mended[row].Parent), result.rows[row][0]});
            ++changed;
        }
    });
    return changed;
}

} // namespace helpdesk

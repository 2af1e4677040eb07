#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::db {
class Table;
}

namespace foundation {

inline constexpr std::int32_t kDictFlagS = 1; // hidden from caption lists
inline constexpr std::int32_t kDictFlagL = 2; // shown through LookupField
inline constexpr std::int32_t kDictFlagI = 4;
inline constexpr std::int32_t kDictFlagU = 8;

struct TDictInfoRec {
    bool Found = false;
    std::string TableName;
    std::string FieldName;
    std::string Caption;
    std::string LookupField;
    std::string Additional;
    std::int32_t FlagBits = 0;
    std::string Flags;
};

// FlagBits of a flags text: S, L, I, U anywhere in it, or-ed.
std::int32_t DictFlagBits(const std::string& flags);

// Answers questions about the data dictionary (table appdict): which tables
// and fields exist, their captions and flags. The rows are copied from
// SrcDataSet once and every question is answered from the copy. Lists are
// the caller's and are cleared first.
class TDBDictionary {
public:
    explicit TDBDictionary(std::string name = "DBDictionary");

    const std::string& Name() const { return name_; }
    platform::db::Table* SrcDataSet() const { return src_; }
    // Stores the table (not owned) and loads the copy at once when it is open.
    void SetSrcDataSet(platform::db::Table* table);

    void LoadDictionary();

    void GetTableNames(std::vector<std::string>& strings);
    void GetFieldsNames(const std::string& table, std::vector<std::string>& strings);
    void GetFieldsCaptions(const std::string& table, std::vector<std::string>& strings);
    std::string GetFieldCaption(const std::string& table, const std::string& field);
    std::string GetFieldName(const std::string& table, const std::string& caption);
    std::string GetTableName(const std::string& caption);
    void GetFieldInfo(const std::string& table, const std::string& field, TDictInfoRec& info);
    void GetTableInfo(const std::string& table, TDictInfoRec& info);
    // The display text of a field of the dataset's current record.
    void GetFieldValue(const TDictInfoRec& info, platform::db::Table& dataset, std::string& text);
    void FindRelatedTables(const std::string& table, std::vector<std::string>& strings);
    void GetForeignKeysForTable(const std::string& table, std::vector<std::string>& strings);

private:
    using Row = std::map<std::string, std::string>;

    void EnsureLoaded();
    void CheckSource() const;
    const Row* Locate(const std::vector<std::pair<std::string, std::string>>& key) const;
    static void FillInfo(const Row& row, TDictInfoRec& info);

    std::string name_;
    platform::db::Table* src_ = nullptr;
    std::vector<Row> copy_;
};

} // namespace foundation

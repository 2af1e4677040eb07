/*
 * Keeps an in-memory copy of the dictionary table's rows, each a map from column name to text, and
 * answers every lookup by scanning that copy. The copy is filled by LoadDictionary, called from
 * SetSrcDataSet or from the first question through EnsureLoaded, which throws when no source is
 * set. Single-row lookups use Locate, which returns the first row whose columns equal every given
 * key pair, and FillInfo turns that row into a TDictInfoRec. The "type" column tells the rows
 * apart: "T" for tables, "F" for fields.
 */
#include "foundation/core/TDBDictionary.h"

#include "platform/db/Table.h"

#include <algorithm>
#include <stdexcept>

namespace foundation {

namespace {

// A column the source lacks reads as empty text.
std::string ColumnOf(const std::map<std::string, std::string>& row, const char* column) {
    auto it = row.find(column);
    return it == row.end() ? std::string() : it->second;
}

bool EndsWithId(const std::string& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "_id") == 0;
}

} // namespace

// Letters are matched case-sensitively and their position does not matter: "LS" gives 1 | 2 = 3,
// while "s" sets nothing.
std::int32_t DictFlagBits(const std::string& flags) {
    std::int32_t bits = 0;
    if (flags.find('S') != std::string::npos)
        bits |= kDictFlagS;
    if (flags.find('L') != std::string::npos)
        bits |= kDictFlagL;
    if (flags.find('I') != std::string::npos)
        bits |= kDictFlagI;
    if (flags.find('U') != std::string::npos)
        bits |= kDictFlagU;
    return bits;
}

TDBDictionary::TDBDictionary(std::string name) : name_(std::move(name)) {}

void TDBDictionary::SetSrcDataSet(platform::db::Table* table) {
    src_ = table;
    if (src_ && src_->Active())
        LoadDictionary();
}

void TDBDictionary::CheckSource() const {
    if (!src_)
        throw std::runtime_error("Property SrcDataSet of component \"" + name_ + "\" is not set!");
}

void TDBDictionary::LoadDictionary() {
    CheckSource();
    // A closed source is opened read-only; an already open one is read as it stands.
    if (!src_->Active())
        src_->Open(platform::db::Access::ReadOnly);
    // Clearing first makes a repeated call replace the copy rather than add to it. The loop leaves
    // the source's cursor at its end.
    copy_.clear();
    const auto& fields = src_->Definition().fields;
    for (src_->First(); !src_->Eof(); src_->Next()) {
        Row row;
        for (const auto& field : fields)
            row[field.name] = src_->FieldByName(field.name).AsString();
        copy_.push_back(std::move(row));
    }
}

void TDBDictionary::EnsureLoaded() {
    CheckSource();
    // An empty copy is taken as not loaded, so a source with no rows is read again on every
    // question.
    if (copy_.empty())
        LoadDictionary();
}

const TDBDictionary::Row*
TDBDictionary::Locate(const std::vector<std::pair<std::string, std::string>>& key) const {
    for (const auto& row : copy_) {
        // A row that lacks one of the key columns never matches. An empty key matches the first
        // row.
        bool match = std::all_of(key.begin(), key.end(), [&](const auto& part) {
            auto it = row.find(part.first);
            return it != row.end() && it->second == part.second;
        });
        if (match)
            return &row;
    }
    return nullptr;
}

void TDBDictionary::FillInfo(const Row& row, TDictInfoRec& info) {
    auto column = [&](const char* name) { return ColumnOf(row, name); };
    info.Found = true;
    info.TableName = column("table");
    info.FieldName = column("field");
    info.Caption = column("caption");
    info.Flags = column("flags");
    info.LookupField = column("lookup");
    info.Additional = column("additional");
    // Found is set only here. The callers reset it to false beforehand, so a missed lookup leaves
    // it false while the other fields keep their earlier values.
    info.FlagBits = DictFlagBits(info.Flags);
}

void TDBDictionary::GetTableNames(std::vector<std::string>& strings) {
    EnsureLoaded();
    strings.clear();
    for (const auto& row : copy_) {
        if (ColumnOf(row, "type") == "T")
            strings.push_back(ColumnOf(row, "table"));
    }
}

void TDBDictionary::GetFieldsNames(const std::string& table, std::vector<std::string>& strings) {
    EnsureLoaded();
    strings.clear();
    for (const auto& row : copy_) {
        if (ColumnOf(row, "type") == "F" && ColumnOf(row, "table") == table)
            strings.push_back(ColumnOf(row, "field"));
    }
}

void TDBDictionary::GetFieldsCaptions(const std::string& table, std::vector<std::string>& strings) {
    EnsureLoaded();
    strings.clear();
    for (const auto& row : copy_) {
        // Unlike the other lists, this one does not test the type column. A table row whose table
        // equals the argument therefore adds its caption too, unless it carries S.
        if (ColumnOf(row, "table") == table && !(DictFlagBits(ColumnOf(row, "flags")) & kDictFlagS))
            strings.push_back(ColumnOf(row, "caption"));
    }
}

std::string TDBDictionary::GetFieldCaption(const std::string& table, const std::string& field) {
    EnsureLoaded();
    const Row* row = Locate({{"type", "F"}, {"table", table}, {"field", field}});
    return row ? ColumnOf(*row, "caption") : std::string();
}

std::string TDBDictionary::GetFieldName(const std::string& table, const std::string& caption) {
    EnsureLoaded();
    const Row* row = Locate({{"type", "F"}, {"table", table}, {"caption", caption}});
    return row ? ColumnOf(*row, "field") : std::string();
}

std::string TDBDictionary::GetTableName(const std::string& caption) {
    EnsureLoaded();
    const Row* row = Locate({{"type", "T"}, {"caption", caption}});
    return row ? ColumnOf(*row, "table") : std::string();
}

void TDBDictionary::GetFieldInfo(const std::string& table, const std::string& field,
                                 TDictInfoRec& info) {
    EnsureLoaded();
    info.Found = false;
    if (const Row* row = Locate({{"type", "F"}, {"table", table}, {"field", field}}))
        FillInfo(*row, info);
}

void TDBDictionary::GetTableInfo(const std::string& table, TDictInfoRec& info) {
    EnsureLoaded();
    info.Found = false;
    if (const Row* row = Locate({{"type", "T"}, {"table", table}}))
        FillInfo(*row, info);
}

void TDBDictionary::GetFieldValue(const TDictInfoRec& info, platform::db::Table& dataset,
                                  std::string& text) {
    EnsureLoaded();
    // With flag L the dataset column read is LookupField, otherwise FieldName. An empty name
    // throws.
    const std::string& name = (info.FlagBits & kDictFlagL) ? info.LookupField : info.FieldName;
    if (name.empty())
        throw std::runtime_error("DBDictionary: lookup field in dictionary table is not filled!");
    text = dataset.FieldByName(name).AsString();
    // Boolean texts become the Polish words and "0" becomes empty, so a zero value shows as a
    // blank.
    if (text == "True")
        text = "Tak";
    else if (text == "False")
        text = "Nie";
    else if (text == "0")
        text.clear();
}

void TDBDictionary::FindRelatedTables(const std::string& table, std::vector<std::string>& strings) {
    GetTableNames(strings);
    std::vector<std::string> fields;
    // Walking from the end lets erase remove an entry without shifting the ones still to visit. A
    // table is kept only when its field list holds table + "_id": for "client", tables with a
    // field "client_id" stay.
    for (auto i = strings.size(); i-- > 0;) {
        GetFieldsNames(strings[i], fields);
        if (std::find(fields.begin(), fields.end(), table + "_id") == fields.end())
            strings.erase(strings.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TDBDictionary::GetForeignKeysForTable(const std::string& table,
                                           std::vector<std::string>& strings) {
    GetFieldsNames(table, strings);
    for (auto i = strings.size(); i-- > 0;) {
        // Any field name ending in "_id" is kept, including "_id" itself.
        if (!EndsWithId(strings[i]))
            strings.erase(strings.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace foundation

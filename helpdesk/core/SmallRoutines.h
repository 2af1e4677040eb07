#pragma once

#include <string>
#include <vector>

namespace platform::db {
class Table;
}

// Small shared routines of the help program.
namespace helpdesk {

// The text begins with Prefix, letter case counting; an empty prefix always.
bool CzyZaczynaSie(const std::string& Text, const std::string& Prefix);
// The last character; character 0 for an empty text.
char LastChar(const std::string& Text);
// Removes the last character (nothing for an empty text).
void DeleteLastChar(std::string& Text);

// Appends the text of FieldName of every record, first to last, to List;
// the current record is the same afterwards, also when a step fails.
void DataSetFieldToList(platform::db::Table& DataSet, const std::string& FieldName,
                        std::vector<std::string>& List);

} // namespace helpdesk

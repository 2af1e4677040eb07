/*
 * Reads difference records from a Windows-1250 text file: Open loads every line and, when the
 * first is the fields header, takes the column names from it. Each later line is split at
 * Delimiter and paired with the columns as lower-case name=value entries. It is then applied by
 * its operation: insert when the key is not found, delete or edit when it is. Key lookup is left
 * to OnFindKey; without it no row is ever found.
 */
#include "agent/update/QMDBDiffText.h"

#include "agent/update/UpdatePaths.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace agent {

namespace {

// The file as UTF-8 lines; CR LF, LF and CR all end a line, and a break at
// the very end adds no empty line.
std::vector<std::string> LoadLines(const std::string& fileName) {
    const std::optional<std::string> bytes = platform::ReadWholeFile(fileName);
    if (!bytes)
        throw std::runtime_error("Nie można otworzyć pliku " + fileName);
    return platform::SplitLines(platform::FromCp1250(*bytes));
}

// The value after the first "=" of the first entry named `name` (any case).
const std::string* ValueOf(const std::vector<std::string>& entries, const std::string& name) {
    for (const auto& entry : entries) {
        auto equals = entry.find('=');
        // equals must match the name's length, so "wordlist=x" does not match "word".
        if (equals == name.size() && platform::SameTextAscii(entry.substr(0, equals), name))
            return &entry;
    }
    return nullptr;
}

} // namespace

void TQMDBDiffReadText::SplitLine(std::vector<std::string>& List, const std::string& Line) const {
    List.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = Line.find(Delimiter, start);
        if (end == std::string::npos) {
            List.push_back(Line.substr(start));
            return;
        }
        List.push_back(Line.substr(start, end - start));
        start = end + 1;
    }
}

bool TQMDBDiffReadText::FindKey(platform::db::Table& ADataset,
                                const std::vector<std::string>& AFields) {
    return OnFindKey ? OnFindKey(this, ADataset, AFields) : false;
}

void TQMDBDiffReadText::Open() {
    Lines = LoadLines(FileName);
    LineNo = 0;
    if (Lines.empty())
        return;
    SplitLine(Columns, Lines.front());
    // Without this header the base Open is skipped, and with it OnOpen and its progress report.
    if (Columns.size() >= 2 && Columns[0] == "#" && Columns[1] == "fields") {
        Columns.erase(Columns.begin(), Columns.begin() + 2);
        TQMDBDiffRead::Open();
    }
}

void TQMDBDiffReadText::Next() {
    ++LineNo;
    TQMDBDiffRead::Next();
}

void TQMDBDiffReadText::ApplyRecord(platform::db::Table& ADataset) {
    const std::string& line = Lines[LineNo];
    if (line.empty() || line.front() == '#')
        return;
    SplitLine(Values, line);
    // OnUpdateRecord sees Values as split, with the operation still first and no names added.
    TQMDBDiffRead::ApplyRecord(ADataset);
    // A line without an operation character is skipped like an unknown one.
    const auto found = Values[0].empty() ? std::string_view::npos
                                         : std::string_view(kOperations).find(Values[0][0]);
    // '+' maps to 1, '-' to 2, '~' to 3, and anything else to 0.
    const int index = found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
    Values.erase(Values.begin());
    // With Columns {Word, Category}, the line "+<TAB>foo<TAB>bar" becomes {"word=foo",
    // "category=bar"}; values beyond the columns stay bare.
    for (std::size_t i = 0; i < Columns.size() && i < Values.size(); ++i)
        Values[i] = platform::Lower(Columns[i]) + "=" + Values[i];

    switch (index) {
    case 1:
        if (!FindKey(ADataset, Values)) {
            ADataset.Append();
            SetFields(ADataset);
            ADataset.Post();
        }
        break;
    case 2:
        if (FindKey(ADataset, Values))
            ADataset.Delete();
        break;
    case 3:
        if (FindKey(ADataset, Values)) {
            ADataset.Edit();
            SetFields(ADataset);
            ADataset.Post();
        }
        break;
    default:
        break;
    }
}

void TQMDBDiffReadText::SetFields(platform::db::Table& ADataset) {
    for (const auto& column : Columns) {
        const std::string* entry = ValueOf(Values, column);
        // A column with no entry, as on a short line, is set to the empty string.
        ADataset.FieldByName(column).SetAsString(entry ? entry->substr(column.size() + 1) : "");
    }
}

} // namespace agent

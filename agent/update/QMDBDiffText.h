#pragma once

#include "agent/update/QMDBDiff.h"

#include <string>
#include <vector>

namespace agent {

// Key lookup of the application: positions ADBToFindIn on the row whose key
// the "name=value" entries of AFields give; true when found.
using TQMFindKeyReadFromTextEvent = std::function<bool(
    void* Sender, platform::db::Table& ADBToFindIn, const std::vector<std::string>& AFields)>;

// Difference records from a Windows-1250 text file: a header
// "#<TAB>fields<TAB>col..." and lines "<op><TAB>value...", op one of
// "+" insert, "-" delete, "~" change.
class TQMDBDiffReadText : public TQMDBDiffRead {
public:
    std::string FileName;
    char Delimiter = '\t';
    TQMFindKeyReadFromTextEvent OnFindKey;

    // The fields of Line cut at every Delimiter, empty fields kept.
    void SplitLine(std::vector<std::string>& List, const std::string& Line) const;
    bool FindKey(platform::db::Table& ADataset, const std::vector<std::string>& AFields);

protected:
    void Open() override;
    void Next() override;
    void ApplyRecord(platform::db::Table& ADataset) override;
    int GetRecNo() override { return LineNo; }
    int GetRecordCount() override { return static_cast<int>(Lines.size()); }

private:
    void SetFields(platform::db::Table& ADataset);

    static constexpr const char* kOperations = "+-~";
    std::vector<std::string> Lines;
    std::vector<std::string> Values;
    int LineNo = 0;
};

} // namespace agent

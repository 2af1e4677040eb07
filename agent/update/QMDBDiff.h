#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::db {
class Table;
}

namespace agent {

using TQMNotifyEvent = std::function<void(void* Sender)>;
using TQMUpdateRecordEvent = std::function<void(void* Sender, platform::db::Table& ADataset)>;
using TQMProgressEvent = std::function<void(void* Sender, int ACount)>;

// Applies a stream of difference records to a table and reports through
// events; descendants say where the records come from.
class TQMDBDiffRead {
public:
    TQMDBDiffRead();
    virtual ~TQMDBDiffRead();
    TQMDBDiffRead(const TQMDBDiffRead&) = delete;
    TQMDBDiffRead& operator=(const TQMDBDiffRead&) = delete;

    platform::db::Table* Dataset = nullptr;
    TQMNotifyEvent OnOpen, OnClose, OnNext, OnReadDiffBegin, OnReadDiffEnd;
    TQMUpdateRecordEvent OnUpdateRecord;
    TQMProgressEvent OnProgress;

    int RecNo() { return GetRecNo(); }
    int RecordCount() { return GetRecordCount(); }

    // Applies the whole source to Dataset; false when no Dataset is set.
    // Errors of the source or the table propagate after ReadDiffEnd.
    bool Execute();

protected:
    virtual void Open();
    virtual void Close();
    virtual void Next();
    virtual bool Eof();
    virtual void ApplyRecord(platform::db::Table& ADataset);
    virtual void ReadDiffBegin();
    virtual void ReadDiffEnd();
    virtual void DoProgress();
    virtual int GetRecNo();
    virtual int GetRecordCount();

    // Names of the target's fields other than auto-increment ones, or those
    // the source's header names.
    std::vector<std::string> Columns;
};

// Rounds half to even, as the progress percentages are rounded.
int RoundHalfEven(double value);

} // namespace agent

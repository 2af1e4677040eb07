/*
 * Drives a difference read: Execute collects the target's non-auto-increment field names and fires
 * ReadDiffBegin. It then calls Open, repeats ApplyRecord and Next until Eof, and ends with Close
 * and ReadDiffEnd; each of these forwards to its event when one is set. Position and count come
 * from GetRecNo and GetRecordCount, both zero here, so Eof holds at once and no record is applied.
 */
#include "agent/update/QMDBDiff.h"

#include "platform/db/Table.h"

#include <cmath>

namespace agent {

TQMDBDiffRead::TQMDBDiffRead() = default;
TQMDBDiffRead::~TQMDBDiffRead() = default;

int RoundHalfEven(double value) {
    // nearbyint uses the current rounding mode, which by default rounds half to even: 12.5 becomes
    // 12.
    return static_cast<int>(std::nearbyint(value));
}

bool TQMDBDiffRead::Execute() {
    if (!Dataset)
        return false;
    Columns.clear();
    for (const auto& field : Dataset->Definition().fields)
        if (field.type != platform::db::FieldType::AutoInc)
            Columns.push_back(field.name);
    ReadDiffBegin();
    try {
        Open();
        while (!Eof()) {
            ApplyRecord(*Dataset);
            Next();
        }
        Close();
    } catch (...) {
        ReadDiffEnd();
        throw;
    }
    ReadDiffEnd();
    return true;
}

void TQMDBDiffRead::Open() {
    if (OnOpen)
        OnOpen(this);
    DoProgress();
}

void TQMDBDiffRead::Close() {
    DoProgress();
    if (OnClose)
        OnClose(this);
}

void TQMDBDiffRead::Next() {
    if (OnNext)
        OnNext(this);
    DoProgress();
}

bool TQMDBDiffRead::Eof() {
    return RecNo() >= RecordCount();
}

void TQMDBDiffRead::ApplyRecord(platform::db::Table& ADataset) {
    if (OnUpdateRecord)
        OnUpdateRecord(this, ADataset);
}

void TQMDBDiffRead::ReadDiffBegin() {
    if (OnReadDiffBegin)
        OnReadDiffBegin(this);
}

void TQMDBDiffRead::ReadDiffEnd() {
    if (OnReadDiffEnd)
        OnReadDiffEnd(this);
}

void TQMDBDiffRead::DoProgress() {
    if (!OnProgress)
        return;
    const int count = RecordCount();
    // With no records the read counts as complete; 3 of 8 gives 37.5, reported as 38.
    OnProgress(this, count == 0 ? 100 : RoundHalfEven(100.0 * RecNo() / count));
}

int TQMDBDiffRead::GetRecNo() {
    return 0;
}
int TQMDBDiffRead::GetRecordCount() {
    return 0;
}

} // namespace agent

/*
 * Reads a child's rows of table sitelog into a list sorted by request time, and marks blocked rows
 * seen or not seen. LoadSites picks its index by Day. It uses idx_datechild limited to that day
 * and child, or idxOnlyForbiden limited to the child's blocked, unchecked rows. SetChecked changes
 * only rows whose Forbiden is true, both in the table and in the caller's vector.
 */
#include "console/core/SiteList.h"

#include "platform/db/Table.h"

#include <algorithm>

namespace console {

using platform::db::Access;
using platform::db::Table;

namespace {

constexpr std::size_t kUrlWidth = 255;

// The address is cut to kUrlWidth characters; the other fields are copied as stored.
TSiteRow ReadSite(Table& Sitelog) {
    TSiteRow row;
    row.LogID = Sitelog.FieldByName("id_sitelog").AsInteger();
    row.Date = Sitelog.FieldByName("date").AsInteger();
    row.Time = Sitelog.FieldByName("time").AsDateTime();
    row.Url = Sitelog.FieldByName("site").AsString().substr(0, kUrlWidth);
    row.Category = Sitelog.FieldByName("category").AsString();
    row.Checked = Sitelog.FieldByName("checked").AsBoolean();
    row.Forbiden = Sitelog.FieldByName("forbiden").AsBoolean();
    return row;
}

} // namespace

int TSiteRow::Warning() const {
    if (!Forbiden)
        return -1;
    return Checked ? 2 : 0;
}

TSiteList LoadSites(platform::db::Database& Database, std::int32_t ChildId, std::int32_t Day) {
    Table sitelog(Database, "sitelog");
    if (Day != 0) {
        sitelog.SetIndex("idx_datechild");
        sitelog.Open(Access::ReadOnly);
        sitelog.SetRange({Day, ChildId}, {Day, ChildId});
    } else {
        sitelog.SetIndex("idxOnlyForbiden");
        sitelog.Open(Access::ReadOnly);
        sitelog.SetRange({ChildId, true, false}, {ChildId, true, false});
    }
    TSiteList list;
    // Tracked in index order before the sort, so it holds the last unseen blocked row of the
    // index, not the latest in time; its id finds the row again after sorting.
    std::int32_t lastUnseen = -1;
    sitelog.ForEach([&] {
        list.Rows.push_back(ReadSite(sitelog));
        if (list.Rows.back().Warning() == 0)
            lastUnseen = list.Rows.back().LogID;
    });
    // stable_sort keeps index order among rows with equal Time.
    std::stable_sort(list.Rows.begin(), list.Rows.end(),
                     [](const TSiteRow& a, const TSiteRow& b) { return a.Time < b.Time; });
    if (list.Rows.empty())
        return list;
    const auto current = std::find_if(list.Rows.begin(), list.Rows.end(),
                                      [&](const TSiteRow& row) { return row.LogID == lastUnseen; });
    // Example: with no blocked unseen row, lastUnseen stays -1, find_if reaches end and Current is
    // 0, the first row.
    list.Current = current == list.Rows.end() ? 0 : static_cast<int>(current - list.Rows.begin());
    return list;
}

void SetChecked(platform::db::Database& Database, std::vector<TSiteRow>& Rows, bool Value) {
    // Opened on a small index (opening reads the whole order), then looked
    // up by id_sitelog in the primary order.
    Table sitelog(Database, "sitelog");
    sitelog.SetIndex("idxOnlyForbiden");
    sitelog.Open(Access::ReadWrite);
    sitelog.SetIndex("");
    for (TSiteRow& row : Rows) {
        if (!row.Forbiden)
            continue;
        if (sitelog.FindKey({row.LogID})) {
            sitelog.Edit();
            sitelog.FieldByName("checked").SetAsBoolean(Value);
            sitelog.Post();
        }
        // Set even when no table row has that id.
        row.Checked = Value;
    }
}

} // namespace console

#pragma once

#include "foundation/core/DateTime.h"
#include "foundation/core/SharedBlock.h"
#include "platform/db/Table.h"

#include <string>

// The database work of the time tick and the visit log: one nettime row per
// user and day with its 288 five-minute slots, one sitelog row per logged
// request. The callers wait for the database and hold DatabaseLock.
namespace agent {

// The day of the moment: its whole-day part, as the day rows count them.
int DayNumber(foundation::TDateTime Moment);

// 1-based slot of the moment's time of day: hour × 12 + minute div 5 + 1.
int SlotOfTime(foundation::TDateTime Moment);

// Marks the slot of Now as used in the day row of the logged-in child
// (creating the row) and returns the day's minutes; -1 when nothing is
// counted (nobody or a parent logged in). A failed write leaves the table
// as it was.
int CountTimeSlot(const foundation::SharedBlock& Block, platform::db::Table& NetTime,
                  foundation::TDateTime Now);

// Appends the visit in one commit and returns its record number: the row's
// id_sitelog, which is its position in the log's primary order while no
// earlier row was deleted and which, unlike a position, keeps naming the row
// after deletions; no cost grows with the size of the log. The commit is not
// flushed: a killed agent loses nothing committed, a power loss may lose the
// last visits (docs/decisions.md).
int AppendVisit(const foundation::SharedBlock& Block, platform::db::Table& SiteLog,
                const std::string& Site, const std::string& Category, foundation::TDateTime Now);

// The day's nettime row of the child, created with no slot used and one
// minute when the day has none yet.
void EnsureDayRow(const foundation::SharedBlock& Block, platform::db::Table& NetTime,
                  foundation::TDateTime Now);

// Sets the category (and the blocked flag) of the visit with that record
// number (SiteLog in its primary order); nothing for a number that names no
// row. One commit, not flushed, as AppendVisit.
void SetVisitCategory(platform::db::Table& SiteLog, int RecordNumber, const std::string& Category);

} // namespace agent

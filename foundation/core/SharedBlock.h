#pragma once

#include "foundation/core/Boolean.h"
#include "foundation/core/ShortString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class SharedMemory;
}

namespace foundation {

// Window handles cross processes as 32-bit numbers (0 = none).
using WindowHandle = std::uint32_t;

// The 960-byte block "VigilorIEShared" that the agent, the console, the
// updater and the filter library map for their lifetime. Every user can write
// it, so its flags are Booleans that read any byte.
struct SharedBlock {
    std::int32_t FUserId;
    std::int32_t FSettingsStamp;
    ShortString<64> FUserName;
    Boolean FIsParent;
    Boolean FDocBlocking;
    Boolean FExeBlocking;
    ShortString<64> FContentRestr;
    std::uint8_t alignment1[3];
    std::int32_t FDayMinutes;
    std::int32_t FWeekMinutes;
    Boolean FTimeRestrictions;
    std::uint8_t alignment2[3];
    std::int32_t FDayTime;
    std::int32_t FWeekTime;
    std::int32_t FTimeBegin;
    std::int32_t FTimeEnd;
    // The verdict generation (VerdictGeneration()): while it stays the same,
    // every address answer (command 8) the agent gave still holds, so a
    // filter may keep it. 0: none; keep no answer.
    std::int32_t FReserved;
    WindowHandle FAgentWnd;
    std::int32_t FParam;
    ShortString<255> FParam1;
    ShortString<255> FParam2;
    ShortString<255> FParam3;
    std::int32_t FResult;
    Boolean FFilterLoaded;
    std::uint8_t alignment3[3];
};

static_assert(sizeof(SharedBlock) == 960);
static_assert(offsetof(SharedBlock, FUserName) == 8);
static_assert(offsetof(SharedBlock, FIsParent) == 73);
static_assert(offsetof(SharedBlock, FDocBlocking) == 74);
static_assert(offsetof(SharedBlock, FExeBlocking) == 75);
static_assert(offsetof(SharedBlock, FContentRestr) == 76);
static_assert(offsetof(SharedBlock, FDayMinutes) == 144);
static_assert(offsetof(SharedBlock, FWeekMinutes) == 148);
static_assert(offsetof(SharedBlock, FTimeRestrictions) == 152);
static_assert(offsetof(SharedBlock, FDayTime) == 156);
static_assert(offsetof(SharedBlock, FWeekTime) == 160);
static_assert(offsetof(SharedBlock, FTimeBegin) == 164);
static_assert(offsetof(SharedBlock, FTimeEnd) == 168);
static_assert(offsetof(SharedBlock, FReserved) == 172);
static_assert(offsetof(SharedBlock, FAgentWnd) == 176);
static_assert(offsetof(SharedBlock, FParam) == 180);
static_assert(offsetof(SharedBlock, FParam1) == 184);
static_assert(offsetof(SharedBlock, FParam2) == 440);
static_assert(offsetof(SharedBlock, FParam3) == 696);
static_assert(offsetof(SharedBlock, FResult) == 952);
static_assert(offsetof(SharedBlock, FFilterLoaded) == 956);

inline constexpr const char* kSharedBlockName = "VigilorIEShared";
// FReserved's value that lets no filter keep an answer.
inline constexpr std::int32_t kNoVerdictGeneration = 0;

// FReserved of a block another process writes, read whole.
std::int32_t VerdictGeneration(const SharedBlock& block);
// Every content category: P, S, V and D.
inline constexpr const char* kAllContentCategories = "PSVD";

// The process's view of the block; null until OpenSharedBlock succeeded. In
// the agent (OpenAgentBlock) it is the agent's own copy instead: what it
// publishes, never what others wrote into the block.
SharedBlock* Shared();

// Creates or opens the block of this process's scope (root's own block for
// root's programs, platform::OwnNameScope) and maps this process's view;
// resets it when this call created it. Throws std::system_error on failure.
void OpenSharedBlock();
// Makes `view` a second view of the block OpenSharedBlock opened, which stays
// mapped while the first is closed and opened again. Throws std::system_error
// on failure.
void OpenSecondBlockView(platform::SharedMemory& view);
// Writes the reset values; limits, FParam3 and FResult keep theirs.
void ResetSharedBlock();
// The same on any block (a private copy).
void ResetSharedBlock(SharedBlock& block);
// Unmaps the view; the block disappears when the last view is gone.
void CloseSharedBlock();

// The console's stamp of a settings change (FSettingsStamp), which makes
// every filter that sees it have the agent reload: into this process's
// block, and from root's programs also into the session's, whose filters
// (the children's programs) never see root's. The session's block is written
// through an unmapped view, never mapped. Throws std::system_error when the
// session's block cannot be opened.
void PublishSettingsStamp(std::int32_t Stamp);

// The agent's form of OpenSharedBlock. There are two blocks of the same
// layout: the session's, which every user may write and resize, and root's
// (platform::NameScope::Root), which root's programs map and no other user
// can reach. Neither is mapped into the agent: it keeps its own copy
// (Shared()) and copies fields in and out explicitly. The copy starts as the
// reset values; ResetSharedBlock resets the copy and publishes the reset.
void OpenAgentBlock();
// The profile and what the agent owns beside it (FUserId, FUserName to
// FReserved, FAgentWnd; not FSettingsStamp, the console's) from the copy
// into both blocks.
void PublishAgentFields();
// A client's arguments (FParam, FParam1, FParam2, FParam3) from the block of
// the message's sender (root's block for root) into the copy.
void ReadCommandArguments();
// The answer (FResult, with answerTexts FParam1 and FParam2) from the copy
// into the sender's block.
void PublishCommandAnswer(bool answerTexts);
// FUserId as root's block holds it now, else as the session's does: for the
// restarted agent only, which decides itself whether to keep that user. -1
// when unreadable.
std::int32_t PublishedUserId();
// The verdict generation as root's block and the session's hold it now (an
// earlier agent's, which filters may still hold); empty before OpenAgentBlock.
std::vector<std::int32_t> PublishedVerdictGenerations();
// The verdict generation into the agent's copy and both blocks; false, and
// nothing written, before OpenAgentBlock.
bool PublishVerdictGeneration(std::int32_t Generation);

} // namespace foundation

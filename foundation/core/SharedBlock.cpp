#include "foundation/core/SharedBlock.h"

#include "platform/shm/SharedMemory.h"

#include <cstddef>
#include <cstring>

namespace foundation {
namespace {

platform::SharedMemory& Mapping() {
    static platform::SharedMemory mapping;
    return mapping;
}

// The agent's own copy; null in every other program.
SharedBlock* agentCopy = nullptr;

// Copies the bytes [first, end) between the copy and the unmapped block.
void PublishRange(std::size_t first, std::size_t end) {
    if (agentCopy)
        Mapping().Write(first, reinterpret_cast<const char*>(agentCopy) + first, end - first);
}

void ReadRange(std::size_t first, std::size_t end) {
    if (agentCopy &&
        !Mapping().Read(first, reinterpret_cast<char*>(agentCopy) + first, end - first))
        std::memset(reinterpret_cast<char*>(agentCopy) + first, 0, end - first);
}

} // namespace

SharedBlock* Shared() {
    return agentCopy ? agentCopy : static_cast<SharedBlock*>(Mapping().Data());
}

void OpenSharedBlock() {
    if (Mapping().Open(kSharedBlockName, sizeof(SharedBlock)))
        ResetSharedBlock();
}

void ResetSharedBlock() {
    if (SharedBlock* block = Shared())
        ResetSharedBlock(*block);
}

void ResetSharedBlock(SharedBlock& view) {
    SharedBlock* block = &view;
    block->FUserId = -1;
    block->FSettingsStamp = 0;
    block->FUserName.length = 0;
    block->FIsParent = false;
    block->FDocBlocking = true;
    block->FExeBlocking = true;
    block->FContentRestr.Set(kAllContentCategories);
    block->FDayMinutes = 0;
    block->FWeekMinutes = 0;
    block->FTimeRestrictions = false;
    block->FFilterLoaded = false;
    block->FReserved = 0;
    block->FAgentWnd = 0;
    block->FParam = 0;
    block->FParam1.length = 0;
    block->FParam2.length = 0;
    if (agentCopy) {
        // What the reset wrote; the limits, FParam3 and FResult stay.
        PublishRange(offsetof(SharedBlock, FUserId), offsetof(SharedBlock, FDayTime));
        PublishRange(offsetof(SharedBlock, FReserved), offsetof(SharedBlock, FParam1) + 1);
        PublishRange(offsetof(SharedBlock, FParam2), offsetof(SharedBlock, FParam2) + 1);
        PublishRange(offsetof(SharedBlock, FFilterLoaded), sizeof(SharedBlock));
    }
}

void CloseSharedBlock() {
    Mapping().Close();
    delete agentCopy;
    agentCopy = nullptr;
}

void OpenAgentBlock() {
    bool created = Mapping().Open(kSharedBlockName, sizeof(SharedBlock),
                                  platform::SharedMemory::View::Unmapped);
    if (!agentCopy)
        agentCopy = new SharedBlock{};
    *agentCopy = SharedBlock{};
    // The copy starts reset; the block is reset only when it is new, as any
    // program would: a block others still hold keeps their fields.
    SharedBlock& copy = *agentCopy;
    copy.FUserId = -1;
    copy.FDocBlocking = true;
    copy.FExeBlocking = true;
    copy.FContentRestr.Set("PSVD");
    if (created)
        ResetSharedBlock();
}

void PublishAgentFields() {
    PublishRange(offsetof(SharedBlock, FUserId), offsetof(SharedBlock, FSettingsStamp));
    PublishRange(offsetof(SharedBlock, FUserName), offsetof(SharedBlock, FParam));
}

void ReadCommandArguments() {
    ReadRange(offsetof(SharedBlock, FParam), offsetof(SharedBlock, FResult));
}

void PublishCommandAnswer(bool answerTexts) {
    if (answerTexts)
        PublishRange(offsetof(SharedBlock, FParam1), offsetof(SharedBlock, FParam3));
    PublishRange(offsetof(SharedBlock, FResult), offsetof(SharedBlock, FFilterLoaded));
}

std::int32_t PublishedUserId() {
    std::int32_t userId = -1;
    if (!agentCopy || !Mapping().Read(offsetof(SharedBlock, FUserId), &userId, sizeof userId))
        return -1;
    return userId;
}

} // namespace foundation

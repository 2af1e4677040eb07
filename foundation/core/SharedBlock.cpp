#include "foundation/core/SharedBlock.h"

#include "platform/shm/SharedMemory.h"

namespace foundation {
namespace {

platform::SharedMemory& Mapping() {
    static platform::SharedMemory mapping;
    return mapping;
}

} // namespace

SharedBlock* Shared() {
    return static_cast<SharedBlock*>(Mapping().Data());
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
}

void CloseSharedBlock() {
    Mapping().Close();
}

} // namespace foundation

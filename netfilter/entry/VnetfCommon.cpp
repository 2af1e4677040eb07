/*
 * Holds the filter's per-process state and the accessors around it. Lib, the stable mapping and
 * the reset block are heap objects made on first use and never freed, so no static destructor
 * tears them down while an export still runs at exit. The error text, the lists and the agent
 * mutex are read and written only under stateLock. The shared block is read through SharedView,
 * which takes the filter's own mapping, then the channel's, then a copy holding reset values.
 */
#include "netfilter/entry/VnetfCommon.h"

#include "foundation/core/InstallPath.h"
#include "netfilter/wordsearch/AnsiText.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/shm/SharedMemory.h"

#include <unistd.h>

namespace netfilter {

namespace {
constexpr std::size_t kModulePathLimit = 255;

foundation::SharedBlock MakeResetBlock() {
    foundation::SharedBlock block{};
    foundation::ResetSharedBlock(block);
    return block;
}

platform::SharedMemory& StableMapping() {
    // Never deleted, so the mapping is not closed by a destructor at process exit.
    static platform::SharedMemory* mapping = new platform::SharedMemory;
    return *mapping;
}

std::atomic<foundation::SharedBlock*> gStableView{nullptr};
} // namespace

void OpenStableView() {
    foundation::OpenSecondBlockView(StableMapping());
    gStableView = static_cast<foundation::SharedBlock*>(StableMapping().Data());
}

void CloseStableView() {
    // The pointer is cleared before the mapping closes, so later readers fall back to the
    // channel's view instead of taking this one.
    gStableView = nullptr;
    StableMapping().Close();
}

foundation::SharedBlock* SharedBlockView() {
    foundation::SharedBlock* block = gStableView;
    return block ? block : foundation::Shared();
}

Library& Lib() {
    static Library* library = new Library;
    return *library;
}

void InitializeCommon() {
    Library& lib = Lib();
    // The program path is cut to its first 255 characters before it is lower-cased.
    lib.HostModulePath = AnsiLowerCase(platform::ProgramPath().substr(0, kModulePathLimit));
    lib.InstallFolder = foundation::InstallDir();
    lib.DataFolder = lib.InstallFolder + "Data/";
}

std::string LastErrorText() {
    std::lock_guard guard(Lib().stateLock);
    return Lib().LastErrorText;
}

void SetLastErrorText(const std::string& text) {
    std::lock_guard guard(Lib().stateLock);
    Lib().LastErrorText = text;
}

std::shared_ptr<const FilterLists> CurrentLists() {
    std::lock_guard guard(Lib().stateLock);
    // Made on first use, so callers always get a non-null pointer, at first to a
    // default-constructed FilterLists.
    if (!Lib().Lists) {
        Lib().Lists = std::make_shared<const FilterLists>();
    }
    return Lib().Lists;
}

void ReplaceLists(std::shared_ptr<const FilterLists> lists) {
    std::lock_guard guard(Lib().stateLock);
    Lib().Lists = std::move(lists);
}

bool WordListMissing() {
    // FailedRequests starts at 1 and FailedRequestsAtList at 0, so the list counts as missing
    // until a whole list records the current failure count.
    return Lib().FailedRequestsAtList.load() != Lib().FailedRequests.load();
}

platform::ipc::NamedMutex& AgentMutex() {
    Library& lib = Lib();
    std::lock_guard guard(lib.stateLock);
    // A forked child sees a pid that differs from the opener's and gets its own mutex; release()
    // keeps the inherited object's destructor from running in the child.
    if (!lib.AgentMutex || lib.AgentMutexPid != getpid()) {
        // The inherited object may hold the parent's state: leave it alone.
        (void)lib.AgentMutex.release();
        lib.AgentMutex =
            std::make_unique<platform::ipc::NamedMutex>(kAgentMutexName, platform::OwnNameScope());
        lib.AgentMutexPid = getpid();
    }
    return *lib.AgentMutex;
}

void OpenAgentMutex() {
    AgentMutex();
}

void CloseAgentMutex() {
    std::lock_guard guard(Lib().stateLock);
    // Only the process that opened the mutex destroys it; a child that never asked for it leaves
    // the inherited pointer as it is.
    if (Lib().AgentMutexPid == getpid()) {
        Lib().AgentMutex.reset();
    }
}

const foundation::SharedBlock& SharedView() {
    static const foundation::SharedBlock* resetBlock =
        new foundation::SharedBlock(MakeResetBlock());
    const foundation::SharedBlock* block = SharedBlockView();
    return block ? *block : *resetBlock;
}

void ShowCriticalError(std::string_view routine, std::string_view message) {
    std::string text(message);
    // The host program's path follows the message after a blank line, and the routine name goes
    // into the caption.
    text += "\r\n\r\nAplikacja:" + Lib().HostModulePath;
    platform::MessageBox(text, "Vigilor - Błąd krytyczny (" + std::string(routine) + ")",
                         platform::MB_SERVICE_NOTIFICATION);
}

} // namespace netfilter

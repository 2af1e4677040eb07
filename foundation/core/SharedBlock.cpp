#include "foundation/core/SharedBlock.h"

#include "platform/ipc/WindowMessages.h"
#include "platform/shm/SharedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>

namespace foundation {
namespace {

// The views are never destroyed: a program that did not close them leaves
// them to the kernel at its exit, as a crash does, and another of its
// threads may still be reading the block while it exits.

// The block of this process's scope: the session's, or root's own for
// root's programs. The agent holds both.
platform::SharedMemory& Mapping() {
    static auto* mapping = new platform::SharedMemory;
    return *mapping;
}

// The agent's view of root's block, the one root's programs map.
platform::SharedMemory& RootMapping() {
    static auto* mapping = new platform::SharedMemory;
    return *mapping;
}

// The agent's own copy; null in every other program.
SharedBlock* agentCopy = nullptr;

// The block the sender of the message being handled writes its arguments
// into and reads its answer from.
platform::SharedMemory& SenderMapping() {
    return platform::ipc::CurrentSender().uid == 0 ? RootMapping() : Mapping();
}

// Which of the agent's blocks a publication goes to.
enum class Blocks { Both, Sender, Session, Root };

// Copies the bytes [first, end) from the copy into the blocks.
void PublishRange(std::size_t first, std::size_t end, Blocks blocks = Blocks::Both) {
    if (!agentCopy)
        return;
    const char* bytes = reinterpret_cast<const char*>(agentCopy) + first;
    if (blocks == Blocks::Sender)
        SenderMapping().Write(first, bytes, end - first);
    if (blocks == Blocks::Both || blocks == Blocks::Session)
        Mapping().Write(first, bytes, end - first);
    if (blocks == Blocks::Both || blocks == Blocks::Root)
        RootMapping().Write(first, bytes, end - first);
}

// What ResetSharedBlock writes; the limits, FParam3 and FResult stay.
void PublishReset(Blocks blocks) {
    PublishRange(offsetof(SharedBlock, FUserId), offsetof(SharedBlock, FDayTime), blocks);
    PublishRange(offsetof(SharedBlock, FReserved), offsetof(SharedBlock, FParam1) + 1, blocks);
    PublishRange(offsetof(SharedBlock, FParam2), offsetof(SharedBlock, FParam2) + 1, blocks);
    PublishRange(offsetof(SharedBlock, FFilterLoaded), sizeof(SharedBlock), blocks);
}

std::int32_t UserIdIn(platform::SharedMemory& block) {
    std::int32_t userId = -1;
    if (!block.Read(offsetof(SharedBlock, FUserId), &userId, sizeof userId))
        return -1;
    return userId;
}

std::optional<std::int32_t> GenerationIn(platform::SharedMemory& block) {
    std::int32_t generation = kNoVerdictGeneration;
    if (!block.Read(offsetof(SharedBlock, FReserved), &generation, sizeof generation))
        return std::nullopt;
    return generation;
}

void ReadRange(std::size_t first, std::size_t end) {
    if (agentCopy &&
        !SenderMapping().Read(first, reinterpret_cast<char*>(agentCopy) + first, end - first))
        std::memset(reinterpret_cast<char*>(agentCopy) + first, 0, end - first);
}

} // namespace

std::int32_t VerdictGeneration(const SharedBlock& block) {
    // The block is mapped writable; only this view is const.
    return std::atomic_ref(const_cast<std::int32_t&>(block.FReserved))
        .load(std::memory_order_acquire);
}

SharedBlock* Shared() {
    return agentCopy ? agentCopy : static_cast<SharedBlock*>(Mapping().Data());
}

void OpenSharedBlock() {
    if (Mapping().Open(kSharedBlockName, sizeof(SharedBlock), platform::SharedMemory::View::Mapped,
                       platform::OwnNameScope()))
        ResetSharedBlock();
}

void OpenSecondBlockView(platform::SharedMemory& view) {
    view.OpenViewOf(Mapping());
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
    if (agentCopy)
        PublishReset(Blocks::Both);
}

void CloseSharedBlock() {
    Mapping().Close();
    RootMapping().Close();
    delete agentCopy;
    agentCopy = nullptr;
}

void PublishSettingsStamp(std::int32_t Stamp) {
    if (SharedBlock* block = Shared())
        block->FSettingsStamp = Stamp;
    if (agentCopy || platform::OwnNameScope() != platform::NameScope::Root)
        return;
    platform::SharedMemory session;
    if (session.Open(kSharedBlockName, sizeof(SharedBlock), platform::SharedMemory::View::Unmapped,
                     platform::NameScope::Session)) {
        SharedBlock reset{};
        ResetSharedBlock(reset);
        session.Write(0, &reset, sizeof reset);
    }
    session.Write(offsetof(SharedBlock, FSettingsStamp), &Stamp, sizeof Stamp);
}

void OpenAgentBlock() {
    bool sessionCreated = Mapping().Open(kSharedBlockName, sizeof(SharedBlock),
                                         platform::SharedMemory::View::Unmapped);
    bool rootCreated =
        RootMapping().Open(kSharedBlockName, sizeof(SharedBlock),
                           platform::SharedMemory::View::Unmapped, platform::NameScope::Root);
    if (!agentCopy)
        agentCopy = new SharedBlock{};
    *agentCopy = SharedBlock{};
    // The copy starts reset; a block is reset only when it is new, as any
    // program would: a block others still hold keeps their fields.
    SharedBlock& copy = *agentCopy;
    copy.FUserId = -1;
    copy.FDocBlocking = true;
    copy.FExeBlocking = true;
    copy.FContentRestr.Set("PSVD");
    if (sessionCreated)
        PublishReset(Blocks::Session);
    if (rootCreated)
        PublishReset(Blocks::Root);
}

// The user's id last: a reader that sees a new id sees that user's fields.
void PublishAgentFields() {
    PublishRange(offsetof(SharedBlock, FUserName), offsetof(SharedBlock, FParam));
    PublishRange(offsetof(SharedBlock, FUserId), offsetof(SharedBlock, FSettingsStamp));
}

void ReadCommandArguments() {
    ReadRange(offsetof(SharedBlock, FParam), offsetof(SharedBlock, FResult));
}

void PublishCommandAnswer(bool answerTexts) {
    if (answerTexts)
        PublishRange(offsetof(SharedBlock, FParam1), offsetof(SharedBlock, FParam3),
                     Blocks::Sender);
    PublishRange(offsetof(SharedBlock, FResult), offsetof(SharedBlock, FFilterLoaded),
                 Blocks::Sender);
}

std::int32_t PublishedUserId() {
    if (!agentCopy)
        return -1;
    // Root's block, when root's programs kept it, only the agent wrote.
    std::int32_t userId = UserIdIn(RootMapping());
    return userId != -1 ? userId : UserIdIn(Mapping());
}

std::vector<std::int32_t> PublishedVerdictGenerations() {
    std::vector<std::int32_t> generations;
    if (!agentCopy)
        return generations;
    for (platform::SharedMemory* block : {&RootMapping(), &Mapping()})
        if (auto generation = GenerationIn(*block))
            generations.push_back(*generation);
    return generations;
}

bool PublishVerdictGeneration(std::int32_t Generation) {
    if (!agentCopy)
        return false;
    agentCopy->FReserved = Generation;
    PublishRange(offsetof(SharedBlock, FReserved), offsetof(SharedBlock, FAgentWnd));
    return true;
}

} // namespace foundation

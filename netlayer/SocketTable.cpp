#include "netlayer/SocketTable.h"

#include "netlayer/AfterFork.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <new>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unordered_map>

namespace netlayer {
namespace {

enum Kind : std::uint8_t { kUnknown, kOther, kTcp };

struct Slot {
    std::atomic<std::uint8_t> kind{kUnknown};
    std::mutex lock; // guards state and made
    std::shared_ptr<SocketState> state;
    // The epoch a hooked call last gave the number a new descriptor in.
    Epoch made = 0;
};

// Sequentially consistent: a closing call's reading before its real close
// comes before the count of any call that gets the number after it.
std::atomic<Epoch> epoch{0};

constexpr int kSlotsPerChunk = 256;
constexpr int kChunks = 4096;
constexpr int kMaxDescriptors = kSlotsPerChunk * kChunks;

std::atomic<Slot*> chunks[kChunks];

// The slot of fd when its chunk exists; null otherwise.
Slot* ExistingSlot(int fd) {
    if (fd < 0 || fd >= kMaxDescriptors)
        return nullptr;
    Slot* slots = chunks[fd / kSlotsPerChunk].load(std::memory_order_acquire);
    return slots ? &slots[fd % kSlotsPerChunk] : nullptr;
}

// The slot of fd, its chunk made when there is none yet.
Slot* SlotFor(int fd) {
    if (Slot* slot = ExistingSlot(fd))
        return slot;
    if (fd < 0 || fd >= kMaxDescriptors)
        return nullptr;
    std::atomic<Slot*>& chunk = chunks[fd / kSlotsPerChunk];
    Slot* slots = nullptr;
    Slot* fresh = new (std::nothrow) Slot[kSlotsPerChunk];
    if (!fresh)
        return nullptr;
    if (chunk.compare_exchange_strong(slots, fresh, std::memory_order_acq_rel))
        slots = fresh;
    else
        delete[] fresh; // another thread made it meanwhile
    return &slots[fd % kSlotsPerChunk];
}

// Sockets by inode, so that every descriptor of one socket finds the same
// state. Entries die with the last descriptor that held them. The lock is
// there from the start: made at its first use, it could be made in a forked
// child, whose allocator another thread of the parent may have held locked.
constinit std::mutex registryLock;

std::unordered_map<ino_t, std::weak_ptr<SocketState>>& Registry() {
    static auto* registry = new std::unordered_map<ino_t, std::weak_ptr<SocketState>>;
    return *registry;
}

void PruneExpired(std::unordered_map<ino_t, std::weak_ptr<SocketState>>& registry) {
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
}

std::shared_ptr<SocketState> StateForInode(ino_t inode) {
    std::lock_guard lock(registryLock);
    auto& registry = Registry();
    static std::size_t pruneAt = 64;
    if (auto it = registry.find(inode); it != registry.end())
        if (auto state = it->second.lock())
            return state;
    auto state = std::make_shared<SocketState>();
    registry[inode] = state;
    if (registry.size() >= pruneAt) {
        PruneExpired(registry);
        pruneAt = registry.size() * 2 + 64;
    }
    return state;
}

bool InodeOf(int fd, ino_t& inode) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    inode = info.st_ino;
    return true;
}

int SocketOption(int fd, int option) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

// kUnknown when fd is not open (nothing to cache). The domain comes first:
// a Unix socket or a file is told by one call.
Kind Classify(int fd, ino_t& inode) {
    int domain = SocketOption(fd, SO_DOMAIN);
    if (domain < 0)
        return errno == EBADF ? kUnknown : kOther;
    if (domain != AF_INET && domain != AF_INET6)
        return kOther;
    if (SocketOption(fd, SO_TYPE) != SOCK_STREAM || !InodeOf(fd, inode))
        return kOther;
    return kTcp;
}

// Out of memory, a socket is left unfiltered and unclassified rather than
// an exception reaching the program's C code. A child in its parent's memory
// keeps no TCP answer: the parent's descriptor of that number may be another
// file, and a kept TCP answer is not checked again.
std::shared_ptr<SocketState> Reclassify(int fd, Slot& slot) {
    ino_t inode = 0;
    Kind kind = Classify(fd, inode);
    try {
        slot.state = kind == kTcp ? StateForInode(inode) : nullptr;
    } catch (const std::bad_alloc&) {
        kind = kUnknown;
        slot.state = nullptr;
    }
    if (kind == kTcp && InParentsMemory())
        kind = kUnknown;
    slot.kind.store(kind, std::memory_order_release);
    return slot.state;
}

// Whether the caller runs in its parent's memory, asked at most once per
// hook: each asking is a system call, and a program may make a socket pair
// per transfer (curl).
class ParentsMemory {
public:
    bool operator()() {
        if (!known_)
            known_ = InParentsMemory();
        return *known_;
    }

private:
    std::optional<bool> known_;
};

// Under the slot's lock. A child that may not free keeps the state in the
// slot until the slot is classified again; one in its parent's memory keeps
// the parent's (which the next classification finds again by the inode).
void Clear(Slot& slot, ParentsMemory& inParentsMemory) {
    slot.kind.store(kUnknown, std::memory_order_release);
    if (slot.state && !FreeingHeld() && !inParentsMemory())
        slot.state.reset();
}

// Under the slot's lock: the number holds a new descriptor. A child in its
// parent's memory leaves the parent's count and stamps alone: its
// descriptor is its own, and a thread of the parent may be closing that
// number meanwhile.
void Renew(Slot& slot, ParentsMemory& inParentsMemory) {
    if (!inParentsMemory())
        slot.made = epoch.fetch_add(1) + 1;
    Clear(slot, inParentsMemory);
}

// The slot of a number just given a new descriptor. Its chunk is made only
// where the process may allocate: a forked child that may not, or one in
// its parent's memory, runs one thread, which no close can race.
Slot* NewDescriptorSlot(int fd, ParentsMemory& inParentsMemory) {
    return FreeingHeld() || inParentsMemory() ? ExistingSlot(fd) : SlotFor(fd);
}

} // namespace

std::shared_ptr<SocketState> TcpSocketState(int fd) {
    Slot* slot = SlotFor(fd);
    if (!slot || slot->kind.load(std::memory_order_acquire) == kOther)
        return nullptr;
    std::lock_guard lock(slot->lock);
    if (slot->kind.load(std::memory_order_relaxed) == kTcp)
        return slot->state;
    int savedErrno = errno;
    std::shared_ptr<SocketState> state = Reclassify(fd, *slot);
    errno = savedErrno;
    return state;
}

Epoch CurrentEpoch() {
    return epoch.load();
}

void NoteNewDescriptor(int fd) {
    ParentsMemory inParentsMemory;
    if (Slot* slot = NewDescriptorSlot(fd, inParentsMemory)) {
        std::lock_guard lock(slot->lock);
        Renew(*slot, inParentsMemory);
    }
}

void NoteNotTcp(std::span<const int> fds) {
    ParentsMemory inParentsMemory;
    for (int fd : fds) {
        Slot* slot = NewDescriptorSlot(fd, inParentsMemory);
        if (!slot)
            continue;
        std::lock_guard lock(slot->lock);
        Renew(*slot, inParentsMemory);
        if (!slot->state)
            slot->kind.store(kOther, std::memory_order_release);
    }
}

// Nothing is known of a descriptor without a chunk: nothing is made for it
// either (a forked child closes descriptors before exec: see AfterFork.h).
void ForgetDescriptor(int fd) {
    if (Slot* slot = ExistingSlot(fd)) {
        ParentsMemory inParentsMemory;
        std::lock_guard lock(slot->lock);
        Clear(*slot, inParentsMemory);
    }
}

// Only chunks that exist hold anything: a range up to ~0U costs what the
// program's descriptors cost. The epoch is compared under the slot's lock,
// which a new descriptor's Renew holds too: a socket made after the check
// is forgotten by its own hook, before its first use.
void ForgetDescriptors(unsigned first, unsigned last, Epoch since) {
    if (first > last || first >= static_cast<unsigned>(kMaxDescriptors))
        return;
    last = std::min(last, static_cast<unsigned>(kMaxDescriptors - 1));
    ParentsMemory inParentsMemory;
    for (unsigned chunk = first / kSlotsPerChunk; chunk <= last / kSlotsPerChunk; ++chunk) {
        Slot* slots = chunks[chunk].load(std::memory_order_acquire);
        if (!slots)
            continue;
        unsigned begin = std::max(first, chunk * kSlotsPerChunk);
        unsigned end = std::min(last, chunk * kSlotsPerChunk + kSlotsPerChunk - 1);
        for (unsigned fd = begin; fd <= end; ++fd) {
            Slot& slot = slots[fd % kSlotsPerChunk];
            std::lock_guard lock(slot.lock);
            if (slot.made <= since)
                Clear(slot, inParentsMemory);
        }
    }
}

// A child that may not allocate, or one in its parent's memory, leaves the
// duplicate to be classified at its first use: it finds the socket's state by
// the inode then, as the original's slot keeps it there.
void ShareDescriptor(int oldFd, int newFd) {
    NoteNewDescriptor(newFd);
    if (FreeingHeld() || InParentsMemory())
        return;
    auto state = TcpSocketState(oldFd);
    Slot* slot = SlotFor(newFd);
    if (!state || !slot)
        return;
    std::lock_guard lock(slot->lock);
    slot->state = std::move(state);
    slot->kind.store(kTcp, std::memory_order_release);
}

void ResetTableAfterFork() {
    new (&registryLock) std::mutex;
    for (auto& chunk : chunks) {
        Slot* slots = chunk.load(std::memory_order_acquire);
        if (!slots)
            continue;
        for (int i = 0; i < kSlotsPerChunk; ++i) {
            new (&slots[i].lock) std::mutex;
            if (slots[i].state) {
                new (&slots[i].state->contextLock) std::mutex;
                new (&slots[i].state->receiveLock) std::mutex;
            }
        }
    }
}

} // namespace netlayer

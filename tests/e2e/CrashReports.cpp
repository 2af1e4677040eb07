/*
 * Reads each minidump under a folder and reports where it crashed and the nearest frame in the
 * listed libraries. Minidump wraps the file's bytes with bounds-checked reads, and Stream looks up
 * a stream in the file's directory. CrashIn takes the crashing thread's id and register context
 * from the exception stream, turns the instruction pointer into module+offset through the module
 * list, and, when that address is outside the listed libraries, scans that thread's captured stack
 * upward from the stack pointer. A dump missing any of these pieces yields no crash.
 */
#include "tests/e2e/CrashReports.h"

#include "tests/common/FileText.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

namespace e2e {
namespace {

// The parts of the minidump format read here (x86-64).
constexpr std::uint32_t kSignature = 0x504d444d; // "MDMP"
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::size_t kDirectoryEntrySize = 12;
constexpr std::size_t kModuleSize = 108;
constexpr std::size_t kThreadSize = 48;
// Offset, inside the exception stream, of the location of the crashing thread's register context.
constexpr std::size_t kExceptionContextAt = 160; // its thread context's location
// Offsets of the stack and instruction pointers inside that context.
constexpr std::size_t kContextRsp = 0x98;
constexpr std::size_t kContextRip = 0xF8;
// Compared only against a module path's file name, so any folder matches.
const char* const kOurLibraries[] = {"libvnetlay.so", "libvnetf.so"};

struct Module {
    std::string name;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

struct Location {
    std::uint32_t size = 0;
    std::uint32_t at = 0;
};

// Every read goes through Read, so a truncated or malformed dump produces empty optionals rather
// than reads past the buffer.
class Minidump {
public:
    explicit Minidump(std::string bytes) : bytes_(std::move(bytes)) {}

    template <typename T> std::optional<T> Read(std::uint64_t at) const {
        // Written as a subtraction so that at plus sizeof(T) cannot overflow; for a 16-byte
        // buffer, a uint32 at 14 leaves 2 bytes and fails.
        if (at > bytes_.size() || bytes_.size() - at < sizeof(T))
            return std::nullopt;
        T value;
        std::memcpy(&value, bytes_.data() + at, sizeof(T));
        return value;
    }

    // Returns the first directory entry of that type; a wrong signature or an unreadable header
    // gives nullopt.
    std::optional<Location> Stream(std::uint32_t type) const {
        auto count = Read<std::uint32_t>(8);
        auto directory = Read<std::uint32_t>(12);
        if (Read<std::uint32_t>(0) != kSignature || !count || !directory)
            return std::nullopt;
        for (std::uint32_t i = 0; i < *count; ++i) {
            std::uint64_t entry = *directory + std::uint64_t{i} * kDirectoryEntrySize;
            if (Read<std::uint32_t>(entry) == type)
                return ReadLocation(entry + 4);
        }
        return std::nullopt;
    }

    std::optional<Location> ReadLocation(std::uint64_t at) const {
        auto size = Read<std::uint32_t>(at);
        auto rva = Read<std::uint32_t>(at + 4);
        // These tests only whether both fields could be read; a zero size or RVA still counts as a
        // location.
        if (!size || !rva)
            return std::nullopt;
        return Location{*size, *rva};
    }

    // A module's name: a length in bytes, then UTF-16; only ASCII is kept.
    std::string Name(std::uint64_t at) const {
        std::string name;
        auto length = Read<std::uint32_t>(at);
        // The i + 1 test reads only whole units: a length of 5 reads the units at byte offsets 0
        // and 2, and characters of 0x80 or above become '?'.
        for (std::uint32_t i = 0; length && i + 1 < *length; i += 2)
            if (auto unit = Read<std::uint16_t>(at + 4 + i))
                name += *unit < 0x80 ? static_cast<char>(*unit) : '?';
        return name;
    }

private:
    std::string bytes_;
};

std::vector<Module> Modules(const Minidump& dump) {
    std::vector<Module> modules;
    auto list = dump.Stream(kModuleListStream);
    auto count = list ? dump.Read<std::uint32_t>(list->at) : std::nullopt;
    for (std::uint32_t i = 0; count && i < *count; ++i) {
        // Records follow the 4-byte count; base is at +0, size at +8 and the name's RVA at +20,
        // and an entry with any of them unreadable is skipped.
        std::uint64_t at = list->at + 4 + std::uint64_t{i} * kModuleSize;
        auto base = dump.Read<std::uint64_t>(at);
        auto size = dump.Read<std::uint32_t>(at + 8);
        auto name = dump.Read<std::uint32_t>(at + 20);
        if (base && size && name)
            modules.push_back({dump.Name(*name), *base, *size});
    }
    return modules;
}

const Module* ModuleAt(const std::vector<Module>& modules, std::uint64_t address) {
    for (const Module& module : modules)
        if (address >= module.base && address - module.base < module.size)
            return &module;
    return nullptr;
}

bool Ours(const Module* module) {
    if (!module)
        return false;
    std::string file = std::filesystem::path(module->name).filename();
    for (const char* library : kOurLibraries)
        if (file == library)
            return true;
    return false;
}

std::string Place(const std::vector<Module>& modules, std::uint64_t address) {
    std::ostringstream place;
    if (const Module* module = ModuleAt(modules, address))
        place << std::filesystem::path(module->name).filename().string() << "+0x" << std::hex
              << address - module->base;
    else
        place << "0x" << std::hex << address;
    return place.str();
}

// The captured stack of a thread, as its start address and its location.
std::optional<std::pair<std::uint64_t, Location>> StackOf(const Minidump& dump,
                                                          std::uint32_t threadId) {
    auto list = dump.Stream(kThreadListStream);
    auto count = list ? dump.Read<std::uint32_t>(list->at) : std::nullopt;
    for (std::uint32_t i = 0; count && i < *count; ++i) {
        std::uint64_t at = list->at + 4 + std::uint64_t{i} * kThreadSize;
        if (dump.Read<std::uint32_t>(at) != threadId)
            continue;
        // The stack's start address is at +24 and the location of its captured memory at +32.
        auto start = dump.Read<std::uint64_t>(at + 24);
        auto memory = dump.ReadLocation(at + 32);
        if (start && memory)
            return std::make_pair(*start, *memory);
    }
    return std::nullopt;
}

// The first word from the stack pointer up that points into our libraries.
std::string OurFrame(const Minidump& dump, const std::vector<Module>& modules,
                     std::uint32_t threadId, std::uint64_t stackPointer) {
    auto stack = StackOf(dump, threadId);
    if (!stack)
        return {};
    const auto [start, memory] = *stack;
    // Rounds the stack pointer's offset down to a whole word: a start of 0x1000 and a stack
    // pointer of 0x1013 begin at offset 0x10. A stack pointer below the start scans from offset 0.
    std::uint64_t from = stackPointer >= start ? (stackPointer - start) & ~std::uint64_t{7} : 0;
    // Stops at the last whole 8-byte word of the captured memory.
    for (std::uint64_t offset = from; offset + 8 <= memory.size; offset += 8) {
        auto word = dump.Read<std::uint64_t>(memory.at + offset);
        if (word && Ours(ModuleAt(modules, *word)))
            return Place(modules, *word);
    }
    return {};
}

std::optional<RecordedCrash> CrashIn(const Minidump& dump) {
    auto exception = dump.Stream(kExceptionStream);
    auto threadId = exception ? dump.Read<std::uint32_t>(exception->at) : std::nullopt;
    auto context =
        exception ? dump.ReadLocation(exception->at + kExceptionContextAt) : std::nullopt;
    auto rip = context ? dump.Read<std::uint64_t>(context->at + kContextRip) : std::nullopt;
    auto rsp = context ? dump.Read<std::uint64_t>(context->at + kContextRsp) : std::nullopt;
    if (!threadId || !rip || !rsp)
        return std::nullopt;
    const std::vector<Module> modules = Modules(dump);
    RecordedCrash crash{Place(modules, *rip), {}};
    // When the faulting instruction is itself in a listed library, that place is the frame, and
    // the stack is not scanned.
    crash.ourFrame =
        Ours(ModuleAt(modules, *rip)) ? crash.place : OurFrame(dump, modules, *threadId, *rsp);
    return crash;
}

} // namespace

std::vector<RecordedCrash> RecordedCrashes(const std::string& folder) {
    std::vector<RecordedCrash> crashes;
    std::error_code error;
    // The error_code overloads never throw, so a missing folder or a failed step ends the walk and
    // returns the crashes found so far.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->path().extension() == ".dmp")
            if (auto crash = CrashIn(Minidump(testing_support::ReadFile(it->path()))))
                crashes.push_back(*crash);
    return crashes;
}

} // namespace e2e

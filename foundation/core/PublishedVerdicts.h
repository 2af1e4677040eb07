#pragma once

#include "platform/sysroot/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// "verdicts" in the session's folder: the agent's answers to the address
// check (command 8) and whether "words.bin" is current, published read-only
// so that a program starting in the session is answered without waking the
// agent for either. Only the agent writes it (root's file, mode 0644, in
// root's folder); a reader trusts an entry only under the verdict generation
// that the file's header and the shared block (FReserved) both show, so
// everything in it goes stale the moment the agent moves the generation on.
//
// Each slot, and the word list's entry, is guarded by a sequence number that
// is odd while the agent writes it: a reader that sees it odd or changed
// after reading takes nothing from it. Every field is read and written as
// whole 64-bit words, so readers in other processes never meet a torn one.
namespace foundation {

inline constexpr const char* kPublishedVerdictsFileName = "verdicts";
inline constexpr std::size_t kPublishedAddressLimit = 256;
inline constexpr std::size_t kPublishedCategoryLimit = 16;
inline constexpr std::size_t kPublishedVerdictSlots = 2048;

struct PublishedVerdictBody {
    std::uint64_t hash;
    std::int32_t generation;
    std::int32_t userId;
    std::int32_t answer;
    std::uint16_t addressLength;
    std::uint8_t categoryLength;
    std::uint8_t unused;
    char category[kPublishedCategoryLimit];
    char address[kPublishedAddressLimit];
};

struct PublishedVerdictSlot {
    std::uint64_t sequence;
    PublishedVerdictBody body;
};

struct PublishedWordListBody {
    std::int32_t generation;
    std::int32_t unused;
    platform::FileIdentity file;
};

struct PublishedVerdictsFile {
    std::uint64_t magic;
    std::uint32_t layout;
    std::int32_t generation;
    std::uint64_t wordListSequence;
    PublishedWordListBody wordList;
    PublishedVerdictSlot entries[kPublishedVerdictSlots];
};

static_assert(sizeof(PublishedVerdictBody) % 8 == 0 && sizeof(PublishedWordListBody) % 8 == 0);
static_assert(offsetof(PublishedVerdictsFile, entries) == 64);

struct PublishedVerdict {
    std::int32_t answer;
    std::string category;
};

// SessionDir() + kPublishedVerdictsFileName.
std::string PublishedVerdictsPath();

// A fresh file's contents: the header of this layout, generation 0.
void InitPublishedVerdicts(PublishedVerdictsFile& file);
// The bytes are a whole file of this layout (size, magic, layout number).
const PublishedVerdictsFile* AsPublishedVerdicts(std::span<const std::byte> bytes);

// The agent's side. Entries of other generations need no clearing: a
// reader compares.
void PublishGeneration(PublishedVerdictsFile& file, std::int32_t generation);
// False, and nothing written, when the address or the category does not fit.
bool PublishVerdict(PublishedVerdictsFile& file, std::int32_t generation, std::int32_t userId,
                    std::string_view address, const PublishedVerdict& verdict);
void PublishWordList(PublishedVerdictsFile& file, std::int32_t generation,
                     const platform::FileIdentity& compiled);

// A reader's side, under the generation its shared block shows (none under 0).
std::optional<PublishedVerdict> FindPublishedVerdict(const PublishedVerdictsFile& file,
                                                     std::int32_t generation, std::int32_t userId,
                                                     std::string_view address);
// The generation the file shows now.
std::int32_t PublishedGeneration(const PublishedVerdictsFile& file);
// The compiled list the agent confirmed current under the generation, if any.
std::optional<platform::FileIdentity> PublishedWordList(const PublishedVerdictsFile& file,
                                                        std::int32_t generation);

} // namespace foundation

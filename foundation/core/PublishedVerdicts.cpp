#include "foundation/core/PublishedVerdicts.h"

#include "foundation/core/SharedBlock.h"
#include "platform/sysroot/Fnv1a.h"
#include "platform/sysroot/SystemRoot.h"

#include <atomic>
#include <cstring>

namespace foundation {
namespace {

constexpr std::uint64_t kMagic = 0x5344524556474956ull; // "VIGVERDS"
constexpr std::uint32_t kLayout = 1;

template <typename T> constexpr std::size_t kWordsOf = sizeof(T) / sizeof(std::uint64_t);

std::atomic_ref<std::uint64_t> WordAt(const void* base, std::size_t index) {
    auto* words = static_cast<std::uint64_t*>(const_cast<void*>(base));
    return std::atomic_ref<std::uint64_t>(words[index]);
}

std::atomic_ref<std::int32_t> Whole(const std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(field));
}

// Writes value over target while sequence is odd.
template <typename T> void WriteGuarded(std::uint64_t& sequence, T& target, const T& value) {
    std::atomic_ref<std::uint64_t> guard(sequence);
    std::uint64_t before = guard.load(std::memory_order_relaxed);
    guard.store(before | 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::uint64_t words[kWordsOf<T>];
    std::memcpy(words, &value, sizeof value);
    for (std::size_t i = 0; i < kWordsOf<T>; ++i)
        WordAt(&target, i).store(words[i], std::memory_order_relaxed);
    guard.store((before | 1) + 1, std::memory_order_release);
}

// A copy of source, or nothing when it was being written meanwhile.
template <typename T> std::optional<T> ReadGuarded(const std::uint64_t& sequence, const T& source) {
    std::uint64_t before = WordAt(&sequence, 0).load(std::memory_order_acquire);
    if (before & 1)
        return std::nullopt;
    std::uint64_t words[kWordsOf<T>];
    for (std::size_t i = 0; i < kWordsOf<T>; ++i)
        words[i] = WordAt(&source, i).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (WordAt(&sequence, 0).load(std::memory_order_relaxed) != before)
        return std::nullopt;
    T copy;
    std::memcpy(&copy, words, sizeof copy);
    return copy;
}

std::size_t SlotOf(std::uint64_t hash) {
    return hash % kPublishedVerdictSlots;
}

bool Current(const PublishedVerdictsFile& file, std::int32_t generation) {
    return generation != kNoVerdictGeneration && PublishedGeneration(file) == generation;
}

bool Matches(const PublishedVerdictBody& body, std::int32_t generation, std::int32_t userId,
             std::uint64_t hash, std::string_view address) {
    return body.generation == generation && body.userId == userId && body.hash == hash &&
           body.categoryLength <= kPublishedCategoryLimit &&
           std::string_view(body.address, std::min<std::size_t>(body.addressLength,
                                                                kPublishedAddressLimit)) == address;
}

} // namespace

std::string PublishedVerdictsPath() {
    return platform::SessionDir() + kPublishedVerdictsFileName;
}

void InitPublishedVerdicts(PublishedVerdictsFile& file) {
    std::memset(&file, 0, sizeof file);
    file.magic = kMagic;
    file.layout = kLayout;
}

const PublishedVerdictsFile* AsPublishedVerdicts(std::span<const std::byte> bytes) {
    if (bytes.size() != sizeof(PublishedVerdictsFile))
        return nullptr;
    const auto* file = reinterpret_cast<const PublishedVerdictsFile*>(bytes.data());
    return file->magic == kMagic && file->layout == kLayout ? file : nullptr;
}

void PublishGeneration(PublishedVerdictsFile& file, std::int32_t generation) {
    Whole(file.generation).store(generation, std::memory_order_release);
}

bool PublishVerdict(PublishedVerdictsFile& file, std::int32_t generation, std::int32_t userId,
                    std::string_view address, const PublishedVerdict& verdict) {
    if (address.size() > kPublishedAddressLimit ||
        verdict.category.size() > kPublishedCategoryLimit)
        return false;
    PublishedVerdictBody body{};
    body.hash = platform::Fnv1a(address);
    body.generation = generation;
    body.userId = userId;
    body.answer = verdict.answer;
    body.addressLength = static_cast<std::uint16_t>(address.size());
    body.categoryLength = static_cast<std::uint8_t>(verdict.category.size());
    std::memcpy(body.category, verdict.category.data(), verdict.category.size());
    std::memcpy(body.address, address.data(), address.size());
    PublishedVerdictSlot& slot = file.entries[SlotOf(body.hash)];
    WriteGuarded(slot.sequence, slot.body, body);
    return true;
}

void PublishWordList(PublishedVerdictsFile& file, std::int32_t generation,
                     const platform::FileIdentity& compiled) {
    WriteGuarded(file.wordListSequence, file.wordList, {generation, 0, compiled});
}

std::optional<PublishedVerdict> FindPublishedVerdict(const PublishedVerdictsFile& file,
                                                     std::int32_t generation, std::int32_t userId,
                                                     std::string_view address) {
    if (!Current(file, generation) || address.size() > kPublishedAddressLimit)
        return std::nullopt;
    std::uint64_t hash = platform::Fnv1a(address);
    const PublishedVerdictSlot& slot = file.entries[SlotOf(hash)];
    std::optional<PublishedVerdictBody> body = ReadGuarded(slot.sequence, slot.body);
    if (!body || !Matches(*body, generation, userId, hash, address))
        return std::nullopt;
    return PublishedVerdict{body->answer, std::string(body->category, body->categoryLength)};
}

std::int32_t PublishedGeneration(const PublishedVerdictsFile& file) {
    return Whole(file.generation).load(std::memory_order_acquire);
}

std::optional<platform::FileIdentity> PublishedWordList(const PublishedVerdictsFile& file,
                                                        std::int32_t generation) {
    if (!Current(file, generation))
        return std::nullopt;
    std::optional<PublishedWordListBody> wordList =
        ReadGuarded(file.wordListSequence, file.wordList);
    if (!wordList || wordList->generation != generation)
        return std::nullopt;
    return wordList->file;
}

} // namespace foundation

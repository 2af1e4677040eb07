/*
 * Hashes lowered runs and lowers them: bytes go through AnsiLower, except two-byte UTF-8
 * sequences, which a table built at first use maps to their lowered pair.
 */
#include "netfilter/wordsearch/RunHash.h"

#include "netfilter/wordsearch/AnsiText.h"

#include <string>

namespace netfilter {

namespace {
thread_local std::string tLoweredRun;
} // namespace

std::uint64_t Hash(std::string_view lowered) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(lowered.data());
    // The length seeds the hash, so a run and the same run plus zero bytes, padded alike in the
    // last chunk, still hash apart.
    std::uint64_t hash = HashStart(lowered.size());
    std::size_t at = 0;
    for (; at + kHashChunk <= lowered.size(); at += kHashChunk) {
        hash = MixChunk(hash, Load64(bytes + at), Load64(bytes + at + 8));
    }
    if (at < lowered.size()) {
        unsigned char last[kHashChunk] = {};
        std::memcpy(last, bytes + at, lowered.size() - at);
        hash = MixChunk(hash, Load64(last), Load64(last + 8));
    }
    return hash;
}

const PairTable& PairLower() {
    static const PairTable pairs = [] {
        PairTable made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            LowerUtf8Pair(static_cast<std::uint8_t>(0xC2 + i / 64),
                          static_cast<std::uint8_t>(0x80 + i % 64), made[i].data());
        }
        return made;
    }();
    return pairs;
}

void LowerByTable(std::uint8_t* bytes, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
        if (detail::kLeadLength[bytes[k]] == 2 && k + 1 < length) {
            // Index (lead − C2) × 64 + the second byte's low six bits: C3 A9 gives 64 + 41 = 105.
            // A lead as the run's last byte goes to AnsiLower.
            const auto& pair = PairLower()[(bytes[k] - 0xC2u) * 64 + (bytes[k + 1] & 0x3Fu)];
            bytes[k] = pair[0];
            bytes[k + 1] = pair[1];
            ++k;
        } else {
            bytes[k] = AnsiLower(bytes[k]);
        }
    }
}

// The view points into the thread's buffer, valid until that thread's next call.
std::string_view LowerLongRun(std::string_view run) {
    tLoweredRun.assign(run);
    LowerByTable(reinterpret_cast<std::uint8_t*>(tLoweredRun.data()), run.size());
    return tLoweredRun;
}

} // namespace netfilter

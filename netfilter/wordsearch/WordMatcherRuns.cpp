#include "netfilter/wordsearch/ByteMasks.h"
#include "netfilter/wordsearch/LetterRuns.h"
#include "netfilter/wordsearch/RunHash.h"
#include "netfilter/wordsearch/WordMatcher.h"
#include "netfilter/wordsearch/WordTable.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The run search: each run of letters of a text, in lower case, looked up
// in the word table behind the run filter.
namespace netfilter {

namespace {
// FindRunWord met a slot or word outside the tables.
constexpr std::uint32_t kDamagedWord = 0xFFFFFFFEu;

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Per length 0..16, its first `length` bytes FF and the rest 0.
constexpr std::array<std::array<unsigned char, kHashChunk>, kHashChunk + 1> MakeRunMasks() {
    std::array<std::array<unsigned char, kHashChunk>, kHashChunk + 1> masks{};
    for (std::size_t length = 0; length <= kHashChunk; ++length) {
        for (std::size_t k = 0; k < length; ++k) {
            masks[length][k] = 0xFF;
        }
    }
    return masks;
}
alignas(16) constexpr auto kRunMasks = MakeRunMasks();

// ASCII letters to lower case by their case bit; bytes above ASCII stay.
std::uint64_t FoldAscii(std::uint64_t word) {
    return word | ((~word & kHighBits) >> 2);
}

// A run of at most 16 letters in lower case, zero after its end: 16 bytes,
// returned in registers.
struct ShortRun {
    std::uint64_t lowered[2];

    std::string_view View(std::size_t length) const {
        return {reinterpret_cast<const char*>(lowered), length};
    }
    std::uint64_t Hash(std::size_t length) const {
        return MixChunk(HashStart(length), lowered[0], lowered[1]);
    }
};

#if defined(__SSE2__)
// A short run's first 16 bytes, masked by inRun to its length.
__m128i RunVector(const unsigned char* from, const unsigned char* inRun) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(inRun)));
}

// The bytes of a run of letters that AnsiLower may change or that may belong
// to a UTF-8 letter: those above ASCII in rows 8, A, C and D (the capitals,
// the UTF-8 leads C3..C5 and most of what follows them), as two comparisons.
// The letters of rows 9, B, E and F are lower case already and fold to
// themselves.
__m128i NeedTableRows(__m128i bytes) {
    auto rows = [&](int mask, int row) {
        return _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(mask))),
                              _mm_set1_epi8(static_cast<char>(row)));
    };
    return _mm_or_si128(rows(0xD0, 0x80), rows(0xE0, 0xC0));
}

unsigned Mask16(__m128i lanes) {
    return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}
#else
// NeedTableRows over the bytes of a word, bit 7 of each.
std::uint64_t NeedTable(std::uint64_t word) {
    const std::uint64_t bit6 = word << 1;
    const std::uint64_t bit5 = word << 2;
    const std::uint64_t bit4 = word << 3;
    return word & kHighBits & ((~bit6 & ~bit4) | (bit6 & ~bit5));
}

// Per byte of a word, bit 7 set where the byte is zero.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
    return ~(((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
}

// Bit 7 of each byte of a word as bits 0..7: each lands at its own place of
// the product's top byte, with no carry.
constexpr unsigned ByteBits(std::uint64_t high) {
    return static_cast<unsigned>((((high & kHighBits) >> 7) * 0x0102040810204080ull) >> 56);
}

constexpr std::uint64_t EveryByte(std::uint8_t b) {
    return b * 0x0101010101010101ull;
}
#endif

// A short run's 16 bytes (masked by inRun) as one mask each (bit k for byte
// k): where bytes C2..C5 (a UTF-8 pair's lead), bytes 80..BF (its second),
// and bytes NeedTable names stand.
struct RunBytes {
    unsigned leads = 0;
    unsigned continuations = 0;
    unsigned needTable = 0;

    RunBytes(const unsigned char* from, const unsigned char* inRun) {
#if defined(__SSE2__)
        const __m128i bytes = RunVector(from, inRun);
        leads = Mask16(detail::InRange(bytes, 0xC2, 0xC5));
        continuations = Mask16(detail::InRange(bytes, 0x80, 0xBF));
        needTable = Mask16(NeedTableRows(bytes));
#else
        for (int w = 0; w < 2; ++w) {
            const std::uint64_t word = Load64(from + 8 * w) & Load64(inRun + 8 * w);
            const std::uint64_t leadBits = ZeroBytes((word ^ EveryByte(0xC4)) & EveryByte(0xFC)) |
                                           ZeroBytes((word ^ EveryByte(0xC2)) & EveryByte(0xFE));
            const std::uint64_t continuationBits =
                ZeroBytes((word & EveryByte(0xC0)) ^ EveryByte(0x80));
            leads |= ByteBits(leadBits) << (8 * w);
            continuations |= ByteBits(continuationBits) << (8 * w);
            needTable |= ByteBits(NeedTable(word)) << (8 * w);
        }
#endif
    }
};

// A run whose only bytes the tables change are UTF-8 pairs (Polish text in
// UTF-8, capitals or not): its ASCII letters are folded by their case bit
// and each pair through the pair table, as LowerByTable does, with a branch
// per pair rather than per byte. The pairs' changes are gathered in
// registers: bytes stored into the words just before they are hashed would
// stall their load. False, and nothing changed, for any other run: a
// single-byte capital, or bytes LowerByTable would read otherwise. `from`:
// the run's first 16 bytes.
bool LowerPairs(const unsigned char* from, const unsigned char* inRun, ShortRun& run) {
    const RunBytes kinds(from, inRun);
    const unsigned seconds = kinds.leads << 1;
    if ((kinds.needTable & ~(kinds.leads | seconds)) != 0 || (kinds.leads & seconds) != 0 ||
        (seconds & ~kinds.continuations) != 0) {
        return false;
    }
    const PairTable& pairs = PairLower();
    std::uint64_t lowChange = 0;
    std::uint64_t highChange = 0;
    for (unsigned leads = kinds.leads; leads != 0; leads &= leads - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(leads));
        const auto& pair = pairs[(from[k] - 0xC2u) * 64 + (from[k + 1] & 0x3Fu)];
        const std::uint64_t change =
            (pair[0] ^ from[k]) |
            (std::uint64_t{static_cast<std::uint8_t>(pair[1] ^ from[k + 1])} << 8);
        if (k < 8) {
            lowChange ^= change << (8 * k);
            highChange ^= k == 7 ? change >> 8 : 0;
        } else {
            highChange ^= change << (8 * (k - 8));
        }
    }
    run.lowered[0] = (FoldAscii(run.lowered[0]) & Load64(inRun)) ^ lowChange;
    run.lowered[1] = (FoldAscii(run.lowered[1]) & Load64(inRun + 8)) ^ highChange;
    return true;
}

// A short run some of whose bytes need the tables (its first 16 at from,
// masked by inRun).
ShortRun LowerByTables(const unsigned char* from, const unsigned char* inRun, std::size_t length) {
    ShortRun run{{Load64(from) & Load64(inRun), Load64(from + 8) & Load64(inRun + 8)}};
    if (!LowerPairs(from, inRun, run)) {
        LowerByTable(reinterpret_cast<std::uint8_t*>(run.lowered), length);
    }
    return run;
}

// 16 bytes at once, no branch per byte, unless a byte needs the tables. The
// run is returned in registers, never stored on the way: the run search
// calls this for every run.
ShortRun LowerShortRun(std::string_view text, std::size_t start, std::size_t length) {
    const unsigned char* from = reinterpret_cast<const unsigned char*>(text.data()) + start;
    unsigned char tail[kHashChunk];
    if (text.size() - start < kHashChunk) { // never read past the text
        std::memset(tail, 0, kHashChunk);
        std::memcpy(tail, from, text.size() - start);
        from = tail;
    }
    const unsigned char* inRun = kRunMasks[length].data();
#if defined(__SSE2__)
    const __m128i bytes = RunVector(from, inRun);
    if (Mask16(NeedTableRows(bytes)) != 0) {
        return LowerByTables(from, inRun, length);
    }
    // FoldAscii 16 bytes at a time: the case bit from each byte's high bit.
    const __m128i caseBits =
        _mm_srli_epi64(_mm_andnot_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80))), 2);
    const __m128i lowered = _mm_and_si128(_mm_or_si128(bytes, caseBits),
                                          _mm_load_si128(reinterpret_cast<const __m128i*>(inRun)));
    return {{static_cast<std::uint64_t>(_mm_cvtsi128_si64(lowered)),
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lowered, lowered)))}};
#else
    const std::uint64_t first = Load64(from) & Load64(inRun);
    const std::uint64_t second = Load64(from + 8) & Load64(inRun + 8);
    if ((NeedTable(first) | NeedTable(second)) != 0) {
        return LowerByTables(from, inRun, length);
    }
    return {{FoldAscii(first) & Load64(inRun), FoldAscii(second) & Load64(inRun + 8)}};
#endif
}

} // namespace

bool WordMatcher::Holds(const Slot& slot, std::uint32_t hash, std::string_view lowered,
                        bool& damaged) const {
    if (slot.hash != hash) {
        return false;
    }
    if (slot.id >= wordSpan_.size() ||
        std::uint64_t{wordSpan_[slot.id].offset} + wordSpan_[slot.id].length > wordBytes_.size()) {
        damaged = true;
        return false;
    }
    const Span span = wordSpan_[slot.id];
    return span.length == lowered.size() &&
           std::memcmp(wordBytes_.data() + span.offset, lowered.data(), lowered.size()) == 0;
}

std::uint32_t WordMatcher::FindRunWord(std::uint64_t hash, std::string_view lowered) const {
    const std::uint32_t tableHash = TableHash(hash);
    const std::size_t mask = words_.size() - 1;
    bool damaged = false;
    // A table without an empty slot is damaged: the probes end after one round.
    std::size_t at = tableHash & mask;
    for (std::size_t probes = 0; probes <= mask; ++probes, at = (at + 1) & mask) {
        if (words_[at].id == kNoWord) {
            return kNoWord;
        }
        if (Holds(words_[at], tableHash, lowered, damaged)) {
            return words_[at].id;
        }
        if (damaged) {
            return kDamagedWord;
        }
    }
    return kDamagedWord;
}

// Inline: the run search asks for every run.
inline bool WordMatcher::InRunFilter(std::uint64_t hash) const {
    const RunFilterPlace place(hash, runFilterShift_);
    return (runFilter_[place.word] & place.mask) == place.mask;
}

void WordMatcher::NoteRunWord(const ListTables& list, std::uint64_t hash, std::string_view lowered,
                              int& best) const {
    const std::uint32_t id = FindRunWord(hash, lowered);
    if (id == kDamagedWord) {
        best = kDamaged;
    } else if (id != kNoWord) {
        const int index = FirstCounted(list, id);
        if (index != kNotFound && index < best) {
            best = index;
        }
    }
}

int WordMatcher::CheckLongRun(const ListTables& list, std::string_view run, int best) const {
    const std::string_view lowered = LowerLongRun(run);
    const std::uint64_t hash = Hash(lowered);
    if (InRunFilter(hash)) {
        NoteRunWord(list, hash, lowered, best);
    }
    return best;
}

// Most runs end at the length check or at the run filter, without a call.
// What a call is handed is a copy: no address of the loop's own state (the
// runs, the run, the best index) is taken, so it stays in registers.
void WordMatcher::FindInRuns(const ListTables& list, std::string_view text, int& best) const {
    if (runFilter_.empty()) {
        return;
    }
    int found = best;
    LetterRuns runs(text);
    std::size_t start = 0;
    std::size_t end = 0;
    while (found > 0 && runs.Next(start, end)) {
        const std::size_t length = end - start;
        if (length < shortestRunWord_ || length > longestRunWord_) {
            continue;
        }
        if (length > kHashChunk) {
            found = CheckLongRun(list, text.substr(start, length), found);
            continue;
        }
        const ShortRun run = LowerShortRun(text, start, length);
        const std::uint64_t hash = run.Hash(length);
        if (InRunFilter(hash)) {
            const ShortRun held = run;
            int noted = found;
            NoteRunWord(list, hash, held.View(length), noted);
            found = noted;
        }
    }
    best = found;
}

} // namespace netfilter

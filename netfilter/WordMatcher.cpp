#include "netfilter/WordMatcher.h"

#include "netfilter/AnsiText.h"
#include "netfilter/ByteMasks.h"
#include "netfilter/LetterBlocks.h"
#include "netfilter/WholeWord.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <map>
#include <utility>

namespace netfilter {

namespace {
constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;
// FindRunWord met a slot or word outside the tables.
constexpr std::uint32_t kDamagedWord = 0xFFFFFFFEu;

constexpr std::array<bool, 128> MakeAsciiLetterTable() {
    std::array<bool, 128> table{};
    for (int b = 0; b < 128; ++b) {
        table[b] = IsWordChar(AnsiLower(static_cast<std::uint8_t>(b)));
    }
    return table;
}
constexpr std::array<bool, 128> kAsciiLetter = MakeAsciiLetterTable();

// What one byte above ASCII tells the run search by itself: a letter or a
// separator, or the possible start of a UTF-8 sequence, which CharAt decides.
enum ByteKind : std::uint8_t { kSeparator, kLetter, kSequenceLead };
constexpr std::array<std::uint8_t, 256> MakeByteKinds() {
    std::array<std::uint8_t, 256> kinds{};
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        kinds[b] = detail::kLeadLength[byte] != 0 ? kSequenceLead
                   : IsWordChar(AnsiLower(byte))  ? kLetter
                                                  : kSeparator;
    }
    return kinds;
}
constexpr std::array<std::uint8_t, 256> kByteKind = MakeByteKinds();

// Bits 0 .. count - 1 (count < 64).
constexpr std::uint64_t LowBits(std::size_t count) {
    return (std::uint64_t{1} << count) - 1;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::size_t kHashChunk = 16;

std::uint64_t Load64(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The run hash: 16 bytes per step with no chain of multiplications per
// byte. Its high bits are the well mixed ones: the run filter and the table
// take theirs.
std::uint64_t MixChunk(std::uint64_t hash, std::uint64_t first, std::uint64_t second) {
    return ((first ^ std::rotl(hash, 32)) * 0x9E3779B97F4A7C15ull) ^
           (second * 0xC2B2AE3D27D4EB4Full);
}

std::uint64_t HashStart(std::size_t length) {
    return 0x243F6A8885A308D3ull ^ length;
}

// The shift that gives a hash's bit in a run filter of `bits` bits (a power
// of two): its high bits.
unsigned FilterShift(std::size_t bits) {
    return static_cast<unsigned>(64 - std::countr_zero(bits));
}

// A run word's two bits in the run filter: the hash's bit, and one more of
// the same 64-bit word taken from the six hash bits below it. Two bits let
// several times fewer other runs through than one, for the same one read.
struct RunFilterPlace {
    RunFilterPlace(std::uint64_t hash, unsigned shift)
        : word(static_cast<std::size_t>(hash >> shift) / 64),
          mask(Bit((hash >> shift) % 64) | Bit((hash >> (shift - 6)) % 64)) {}
    static std::uint64_t Bit(std::uint64_t at) { return std::uint64_t{1} << at; }
    std::size_t word;
    std::uint64_t mask;
};

// The hash of a word in lower case, as the run search hashes a run: the
// last chunk with zeros after the word.
std::uint64_t Hash(std::string_view lowered) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(lowered.data());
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

// Per two-byte UTF-8 sequence (lead C2..C5, then 80..BF), its lower case.
// Made at its first use, not when a program loads the filter.
using PairTable = std::array<std::array<std::uint8_t, 2>, 4 * 64>;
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

// A run of letters to lower case (as AnsiLowerCase has it) in place, byte by
// byte through the tables: in a run of letters a byte C2..C5 always leads a
// two-byte UTF-8 letter, every other byte is a letter on its own.
void LowerByTable(std::uint8_t* bytes, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
        if (detail::kLeadLength[bytes[k]] == 2 && k + 1 < length) {
            const auto& pair = PairLower()[(bytes[k] - 0xC2u) * 64 + (bytes[k + 1] & 0x3Fu)];
            bytes[k] = pair[0];
            bytes[k + 1] = pair[1];
            ++k;
        } else {
            bytes[k] = AnsiLower(bytes[k]);
        }
    }
}

// A run of at most 16 letters in lower case, zero after its end, and its hash.
struct ShortRun {
    std::uint64_t lowered[2];
    std::uint64_t hash;

    std::string_view View(std::size_t length) const {
        return {reinterpret_cast<const char*>(lowered), length};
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

// Some of a short run's bytes (its first 16 masked by inRun) need the tables.
bool RunNeedsTable(const unsigned char* from, const unsigned char* inRun) {
#if defined(__SSE2__)
    return Mask16(NeedTableRows(RunVector(from, inRun))) != 0;
#else
    return (NeedTable(Load64(from) & Load64(inRun)) |
            NeedTable(Load64(from + 8) & Load64(inRun + 8))) != 0;
#endif
}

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

// 16 bytes at once, no branch per byte, unless a byte needs the tables.
void LowerShortRun(std::string_view text, std::size_t start, std::size_t length, ShortRun& run) {
    const unsigned char* from = reinterpret_cast<const unsigned char*>(text.data()) + start;
    unsigned char tail[kHashChunk];
    if (text.size() - start < kHashChunk) { // never read past the text
        std::memset(tail, 0, kHashChunk);
        std::memcpy(tail, from, text.size() - start);
        from = tail;
    }
    const unsigned char* inRun = kRunMasks[length].data();
    run.lowered[0] = Load64(from) & Load64(inRun);
    run.lowered[1] = Load64(from + 8) & Load64(inRun + 8);
    if (RunNeedsTable(from, inRun)) {
        if (!LowerPairs(from, inRun, run)) {
            LowerByTable(reinterpret_cast<std::uint8_t*>(run.lowered), length);
        }
    } else {
        run.lowered[0] = FoldAscii(run.lowered[0]) & Load64(inRun);
        run.lowered[1] = FoldAscii(run.lowered[1]) & Load64(inRun + 8);
    }
    run.hash = MixChunk(HashStart(length), run.lowered[0], run.lowered[1]);
}

thread_local std::string tLoweredRun;

std::string_view LowerLongRun(std::string_view run) {
    tLoweredRun.assign(run);
    LowerByTable(reinterpret_cast<std::uint8_t*>(tLoweredRun.data()), run.size());
    return tLoweredRun;
}

// A UTF-8 sequence of the block before that ends in this one.
struct SequenceCarry {
    std::size_t end = 0;
    bool letter = false;
};

// The letters among bytes above ASCII (the mask's) that are characters of
// their own, looked up one by one.
std::uint64_t SingleLetters(std::string_view text, std::size_t at, std::uint64_t singles) {
    std::uint64_t letters = 0;
    for (; singles != 0; singles &= singles - 1) {
        const int bit = std::countr_zero(singles);
        letters |= std::uint64_t{kByteKind[static_cast<std::uint8_t>(text[at + bit])] == kLetter}
                   << bit;
    }
    return letters;
}

// The letters among a block's bytes above ASCII (high) when the only
// sequences that may start there are two-byte ones (leads), as masks: a lead
// before a continuation byte is a pair, a letter unless its lead is C2 or it
// is × or ÷ (C3 97, C3 B7); every other byte is a character of its own.
std::uint64_t PairAndSingleLetters(std::string_view text, std::size_t at, const ByteBlock& block,
                                   std::uint64_t high, std::uint64_t leads, SequenceCarry& carry) {
    const std::uint8_t after = at + kMaskBlock < text.size()
                                   ? static_cast<std::uint8_t>(text[at + kMaskBlock])
                                   : 0; // the byte after the block
    // Bit i: byte i + 1 is of the mask, the byte after the block for bit 63.
    auto before = [](std::uint64_t mask, bool afterBlock) {
        return (mask >> 1) | (std::uint64_t{afterBlock} << 63);
    };
    const std::uint64_t pairs = leads & before(block.Continuations(), (after & 0xC0) == 0x80);
    const std::uint64_t signs =
        before(block.Equal('\x97') | block.Equal('\xB7'), after == 0x97 || after == 0xB7);
    const std::uint64_t letterPairs = pairs & ~block.Equal('\xC2') & ~(block.Equal('\xC3') & signs);
    if ((pairs >> 63) != 0) {
        carry = {at + kMaskBlock + 1, (letterPairs >> 63) != 0};
    }
    const std::uint64_t singles = high & ~pairs & ~(pairs << 1);
    return letterPairs | (letterPairs << 1) | SingleLetters(text, at, singles);
}

// Bit i set when text[at + i] belongs to a letter, the text read character by
// character as CharAt reads it. Only the bytes above ASCII are looked at one
// by one, and UTF-8 pairs are read by masks where no longer sequence may
// start; else a UTF-8 lead, always the start of a character, is decided where
// it stands.
std::uint64_t LetterMask(std::string_view text, std::size_t at, SequenceCarry& carry) {
    const ByteBlock block(text, at);
    std::uint64_t letters = block.AsciiLetters();
    std::uint64_t high = block.High();
    if (carry.end > at) {
        const std::uint64_t carried = LowBits(carry.end - at);
        high &= ~carried;
        letters |= carry.letter ? carried : 0;
    }
    if (high == 0) {
        return letters;
    }
    const std::uint64_t pairLeads = block.PairLeads() & high;
    if (pairLeads != 0 && (block.Utf8Leads() & high) == pairLeads) {
        return letters | PairAndSingleLetters(text, at, block, high, pairLeads, carry);
    }
    while (high != 0) {
        const int bit = std::countr_zero(high);
        const std::uint8_t kind = kByteKind[static_cast<std::uint8_t>(text[at + bit])];
        if (kind != kSequenceLead) {
            letters |= std::uint64_t{kind == kLetter} << bit;
            high &= high - 1;
            continue;
        }
        const TextChar c = detail::SequenceCharAt(text, at + bit);
        const std::uint64_t bytes = LowBits(c.length) << bit; // those in this block
        letters |= c.letter ? bytes : 0;
        high &= ~bytes;
        if (bit + c.length > kMaskBlock) {
            carry = {at + bit + c.length, c.letter};
        }
    }
    return letters;
}

// The letters of a text's blocks found at once, where they can be.
thread_local std::vector<LetterBlock> tLetterBlocks;

// The runs of letters of a text in order, found 64 bytes at a time in the
// blocks' letter masks; a run that reaches a block's end goes on into the
// next block.
class LetterRuns {
public:
    explicit LetterRuns(std::string_view text)
        : text_(text),
          wide_(text.size() >= kWideFrom && FindLetterBlocksWide(text, tLetterBlocks)) {}

    // The next run text[start, end); false after the last.
    bool Next(std::size_t& start, std::size_t& end);

private:
    // Shorter texts (a line, an address) are read block by block.
    static constexpr std::size_t kWideFrom = 4 * kMaskBlock;

    bool NextBlock();

    std::string_view text_;
    bool wide_; // tLetterBlocks holds the text's blocks
    std::size_t block_ = 0;
    std::size_t next_ = 0;
    std::uint64_t letters_ = 0; // those of the block not yet in a run reported
    SequenceCarry carry_;
};

bool LetterRuns::NextBlock() {
    if (next_ >= text_.size()) {
        return false;
    }
    block_ = next_;
    next_ += kMaskBlock;
    // A block with no lead needs no reading byte by byte, unless a sequence
    // of the block before ends in it.
    const LetterBlock* found = wide_ ? &tLetterBlocks[block_ / kMaskBlock] : nullptr;
    letters_ = found && !found->withLeads && carry_.end <= block_
                   ? found->letters
                   : LetterMask(text_, block_, carry_);
    return true;
}

bool LetterRuns::Next(std::size_t& start, std::size_t& end) {
    while (letters_ == 0) {
        if (!NextBlock()) {
            return false;
        }
    }
    const int first = std::countr_zero(letters_);
    start = block_ + first;
    std::uint64_t filled = letters_ | LowBits(first);
    while (filled == ~std::uint64_t{0}) {
        if (!NextBlock()) {
            letters_ = 0;
            end = text_.size();
            return true;
        }
        filled = letters_;
    }
    end = block_ + std::countr_one(filled);
    letters_ &= filled + 1; // clears the run's bits
    return true;
}

// The byte of a word that looks rarest in pages among those that are no
// ASCII letter: blanks, hyphens and digits only when the word has no other
// sign, bytes of 80..FF (common in Polish text) last.
std::uint8_t RequiredByte(std::string_view word) {
    auto rank = [](std::uint8_t b) {
        if (b >= 0x80) {
            return 0;
        }
        if (kAsciiLetter[b]) {
            return -1;
        }
        return b == ' ' ? 1 : b == '-' ? 2 : (b >= '0' && b <= '9') ? 3 : 4;
    };
    std::uint8_t required = static_cast<std::uint8_t>(word.front());
    int best = -2;
    for (char c : word) {
        std::uint8_t b = static_cast<std::uint8_t>(c);
        if (rank(b) > best) {
            required = b;
            best = rank(b);
        }
    }
    return required;
}

constexpr std::size_t kContextBits = std::size_t{1} << 16;

// Two bytes before and two after a required byte of a lower-case text,
// hashed to 16 bits.
std::size_t ContextKey(std::string_view lowered, std::size_t at) {
    std::uint32_t bytes = 0;
    for (std::size_t i : {at - 2, at - 1, at + 1, at + 2}) {
        bytes = (bytes << 8) | static_cast<std::uint8_t>(lowered[i]);
    }
    return (bytes * 2654435761u) >> 16;
}

constexpr bool IsContinuationByte(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

constexpr bool IsTwoByteLead(std::uint8_t b) {
    return b >= 0xC2 && b <= 0xC5;
}

// Bytes that fold on their own wherever they stand: neither a UTF-8
// continuation byte nor the lead of a two-byte sequence.
constexpr std::array<bool, 256> MakeFoldsAlone() {
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        table[b] = !IsContinuationByte(byte) && !IsTwoByteLead(byte);
    }
    return table;
}
constexpr std::array<bool, 256> kFoldsAlone = MakeFoldsAlone();

// text[i] as it stands in the lower-cased text (AnsiLowerCase), found from
// its neighbours: a byte is folded on its own unless it is part of a UTF-8
// sequence, and only a two-byte one folds.
std::uint8_t LoweredByteAt(std::string_view text, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (kFoldsAlone[b]) {
        return AnsiLower(b);
    }
    std::uint8_t pair[2];
    if (!IsContinuationByte(b)) {
        if (IsTwoByteLead(b) && i + 1 < text.size() &&
            IsContinuationByte(static_cast<std::uint8_t>(text[i + 1]))) {
            LowerUtf8Pair(b, static_cast<std::uint8_t>(text[i + 1]), pair);
            return pair[0];
        }
        return AnsiLower(b); // leads of longer sequences fold to themselves
    }
    const auto before = i > 0 ? static_cast<std::uint8_t>(text[i - 1]) : 0;
    if (IsTwoByteLead(before)) {
        LowerUtf8Pair(before, b, pair);
        return pair[1];
    }
    if (AnsiLower(b) == b || CharStart(text, i) != i) {
        return b;
    }
    return AnsiLower(b);
}

// The key of a text in any case: that of its lower-cased copy.
std::size_t FoldedContextKey(std::string_view text, std::size_t at) {
    std::uint32_t bytes = 0;
    for (std::size_t i : {at - 2, at - 1, at + 1, at + 2}) {
        bytes = (bytes << 8) | LoweredByteAt(text, i);
    }
    return (bytes * 2654435761u) >> 16;
}

// Per byte value, the places around a required byte (bit 0 two before, 1
// one before, 2 one after, 3 two after) where some word holds its lower
// case; a byte that does not fold on its own may fold to anything. Empty
// where the context filter is.
std::vector<std::uint8_t> MakeContextBytes(std::uint8_t required,
                                           const std::vector<std::string>& words) {
    std::array<std::uint8_t, 256> lowered{};
    for (const std::string& word : words) {
        std::size_t k = word.find(static_cast<char>(required));
        if (k < 2 || k + 2 >= word.size()) {
            return {};
        }
        int place = 0;
        for (std::size_t i : {k - 2, k - 1, k + 1, k + 2}) {
            lowered[static_cast<std::uint8_t>(word[i])] |= std::uint8_t(1u << place++);
        }
    }
    std::vector<std::uint8_t> bytes(256, 0x0F);
    for (int b = 0; b < 256; ++b) {
        if (kFoldsAlone[b]) {
            bytes[b] = lowered[AnsiLower(static_cast<std::uint8_t>(b))];
        }
    }
    return bytes;
}

// The filter of a group's anchors; empty when some word has not two bytes
// before and two after its first required byte.
std::vector<std::uint64_t> MakeContextFilter(std::uint8_t required,
                                             const std::vector<std::string>& words) {
    std::vector<std::uint64_t> filter(kContextBits / 64, 0);
    for (const std::string& word : words) {
        std::size_t k = word.find(static_cast<char>(required));
        if (k < 2 || k + 2 >= word.size()) {
            return {};
        }
        std::size_t key = ContextKey(word, k);
        filter[key / 64] |= std::uint64_t{1} << (key % 64);
    }
    return filter;
}

bool OnlyLetters(std::string_view word) {
    for (std::size_t i = 0; i < word.size();) {
        TextChar c = CharAt(word, i);
        if (!c.letter) {
            return false;
        }
        i += c.length;
    }
    return true;
}

// Per automaton word: where its search goes on after occurrences that were
// not whole (the part of the text ContainsWholeWord has already dropped).
struct Cursor {
    std::uint32_t generation = 0;
    std::size_t resume = 0;
};

thread_local std::vector<Cursor> tCursors;
thread_local std::uint32_t tGeneration = 0;
// The lower case of the text an automaton runs over.
thread_local std::string tLoweredWindow;
thread_local std::string tLoweredText;
// The candidate anchors of a text's blocks, found at once.
thread_local std::vector<std::uint64_t> tAnchorBlocks;

// Starts a search: every cursor counts as 0 again without touching them all.
std::uint32_t NextGeneration(std::size_t patternCount) {
    if (tCursors.size() < patternCount) {
        tCursors.resize(patternCount);
    }
    if (++tGeneration == 0) {
        std::fill(tCursors.begin(), tCursors.end(), Cursor{});
        tGeneration = 1;
    }
    return tGeneration;
}

// At most two thirds full.
bool TableFull(std::size_t words, std::size_t size) {
    return 3 * words > 2 * size;
}

std::size_t TableSizeFor(std::size_t words) {
    std::size_t size = 64;
    while (TableFull(words, size)) {
        size *= 2;
    }
    return size;
}

// The table's hash: the high half of the 64-bit one.
std::uint32_t TableHash(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
}

constexpr std::size_t kTableSizeLimit = std::size_t{1} << 31;
} // namespace

// The tables while they are built, written into an image at the end.
class WordMatcher::Builder {
public:
    Builder(const std::vector<const WordList*>& lists, std::size_t denseBudget);
    std::shared_ptr<const ImageBytes> Finish();

private:
    struct WordRef {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t id;
    };
    struct ListEntries {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> byWord; // (id, index)
        const WordList* list;
    };

    std::uint32_t Intern(std::string_view word, std::uint32_t hash, bool& added);
    void GrowTable();
    bool Holds(const Slot& slot, std::uint32_t hash, std::string_view word) const;
    void AddRunWord(std::uint64_t hash, std::size_t length);
    std::vector<std::uint64_t> RunFilter() const;
    ArrayRef WriteGroups(const std::vector<WordRef>& words, std::size_t denseBudget);
    ArrayRef WriteLists();

    ImageWriter image_;
    std::string wordBytes_;
    std::vector<Span> wordSpan_;
    std::vector<Slot> words_;
    std::vector<std::uint64_t> runHashes_;
    std::uint32_t shortestRunWord_ = 0xFFFFFFFFu;
    std::uint32_t longestRunWord_ = 0;
    std::uint32_t automatonWordCount_ = 0;
    std::vector<ListEntries> lists_;
    ArrayRef groups_;
};

WordMatcher::Builder::Builder(const std::vector<const WordList*>& lists, std::size_t denseBudget) {
    // The lists mostly share their words: the longest one sizes the table.
    std::size_t longest = 0;
    for (const WordList* list : lists) {
        longest = std::max(longest, list->Size());
    }
    words_.assign(TableSizeFor(longest), Slot{});
    wordSpan_.reserve(longest);
    std::vector<WordRef> automatonWords;
    for (const WordList* list : lists) {
        ListEntries& entries = lists_.emplace_back(ListEntries{{}, list});
        entries.byWord.reserve(list->Size());
        for (std::size_t index = 0; index < list->Size(); ++index) {
            std::string_view word = list->Word(index);
            if (word.empty()) {
                continue;
            }
            std::uint64_t hash = Hash(word);
            bool added = false;
            std::uint32_t id = Intern(word, TableHash(hash), added);
            if (added) {
                if (OnlyLetters(word)) {
                    AddRunWord(hash, word.size());
                } else {
                    automatonWords.push_back(
                        {static_cast<std::uint32_t>(wordBytes_.size() - word.size()),
                         static_cast<std::uint32_t>(word.size()), id});
                }
            }
            entries.byWord.emplace_back(id, static_cast<std::uint32_t>(index));
        }
    }
    groups_ = WriteGroups(automatonWords, denseBudget);
}

bool WordMatcher::Builder::Holds(const Slot& slot, std::uint32_t hash,
                                 std::string_view word) const {
    if (slot.hash != hash || wordSpan_[slot.id].length != word.size()) {
        return false;
    }
    return std::memcmp(wordBytes_.data() + wordSpan_[slot.id].offset, word.data(), word.size()) ==
           0;
}

std::uint32_t WordMatcher::Builder::Intern(std::string_view word, std::uint32_t hash, bool& added) {
    if (TableFull(wordSpan_.size() + 1, words_.size())) {
        GrowTable();
    }
    const std::size_t mask = words_.size() - 1;
    std::size_t at = hash & mask;
    for (; words_[at].id != kNoWord; at = (at + 1) & mask) {
        if (Holds(words_[at], hash, word)) {
            return words_[at].id;
        }
    }
    auto id = static_cast<std::uint32_t>(wordSpan_.size());
    words_[at] = {hash, id};
    wordSpan_.push_back(
        {static_cast<std::uint32_t>(wordBytes_.size()), static_cast<std::uint32_t>(word.size())});
    wordBytes_.append(word);
    added = true;
    return id;
}

void WordMatcher::Builder::GrowTable() {
    std::vector<Slot> old = std::move(words_);
    words_.assign(old.size() * 2, Slot{});
    const std::size_t mask = words_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id != kNoWord) {
            std::size_t at = slot.hash & mask;
            while (words_[at].id != kNoWord) {
                at = (at + 1) & mask;
            }
            words_[at] = slot;
        }
    }
}

void WordMatcher::Builder::AddRunWord(std::uint64_t hash, std::size_t length) {
    runHashes_.push_back(hash);
    shortestRunWord_ = std::min(shortestRunWord_, static_cast<std::uint32_t>(length));
    longestRunWord_ = std::max(longestRunWord_, static_cast<std::uint32_t>(length));
}

std::vector<std::uint64_t> WordMatcher::Builder::RunFilter() const {
    if (runHashes_.empty()) {
        return {};
    }
    const std::size_t bits = RunFilterBits(runHashes_.size());
    const unsigned shift = FilterShift(bits);
    std::vector<std::uint64_t> filter(bits / 64, 0);
    for (std::uint64_t hash : runHashes_) {
        const RunFilterPlace place(hash, shift);
        filter[place.word] |= place.mask;
    }
    return filter;
}

ArrayRef WordMatcher::Builder::WriteGroups(const std::vector<WordRef>& words,
                                           std::size_t denseBudget) {
    std::map<std::uint8_t, std::vector<WordRef>> grouped;
    for (const WordRef& word : words) {
        std::string_view bytes(wordBytes_.data() + word.offset, word.length);
        grouped[RequiredByte(bytes)].push_back(word);
    }
    std::vector<GroupRecord> records;
    for (auto& [required, members] : grouped) {
        GroupRecord& group = records.emplace_back();
        group.required = required;
        group.cursorBase = automatonWordCount_;
        group.reach = 0;
        std::vector<std::string> patterns;
        std::vector<std::uint32_t> wordId;
        for (const WordRef& word : members) {
            group.reach = std::max(group.reach, word.length);
            patterns.emplace_back(wordBytes_.data() + word.offset, word.length);
            wordId.push_back(word.id);
        }
        group.automaton = WordAutomaton::Write(image_, patterns, denseBudget);
        group.wordId = image_.Append(wordId);
        group.contextFilter = image_.Append(MakeContextFilter(required, patterns));
        group.contextBytes = image_.Append(MakeContextBytes(required, patterns));
        automatonWordCount_ += static_cast<std::uint32_t>(patterns.size());
    }
    return image_.Append(records);
}

ArrayRef WordMatcher::Builder::WriteLists() {
    std::vector<ListRecord> records;
    for (ListEntries& entries : lists_) {
        ListRecord& record = records.emplace_back();
        // Entries by word id, each word's in list order.
        std::stable_sort(entries.byWord.begin(), entries.byWord.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::uint32_t> begin(wordSpan_.size() + 1, 0);
        std::vector<std::uint32_t> occurrences;
        occurrences.reserve(entries.byWord.size());
        for (const auto& [id, index] : entries.byWord) {
            ++begin[id + 1];
            occurrences.push_back(index);
        }
        for (std::size_t id = 1; id < begin.size(); ++id) {
            begin[id] += begin[id - 1];
        }
        const WordList& list = *entries.list;
        std::vector<std::uint32_t> entryCategory(list.Size());
        for (std::size_t index = 0; index < list.Size(); ++index) {
            entryCategory[index] = list.CategoryNumber(index);
        }
        std::string categoryBytes;
        std::vector<Span> categorySpans;
        for (const std::string& category : list.Categories()) {
            categorySpans.push_back({static_cast<std::uint32_t>(categoryBytes.size()),
                                     static_cast<std::uint32_t>(category.size())});
            categoryBytes += category;
        }
        record.occurrenceBegin = image_.Append(begin);
        record.occurrences = image_.Append(occurrences);
        record.entryCategory = image_.Append(entryCategory);
        record.categoryBytes = image_.Append(std::span<const char>(categoryBytes));
        record.categorySpans = image_.Append(categorySpans);
    }
    return image_.Append(records);
}

std::shared_ptr<const ImageBytes> WordMatcher::Builder::Finish() {
    Root root{};
    root.groups = groups_;
    root.lists = WriteLists();
    root.wordBytes = image_.Append(std::span<const char>(wordBytes_));
    root.wordSpans = image_.Append(wordSpan_);
    root.slots = image_.Append(words_);
    root.runFilter = image_.Append(RunFilter());
    root.shortestRunWord = shortestRunWord_;
    root.longestRunWord = longestRunWord_;
    root.automatonWordCount = automatonWordCount_;
    return image_.Finish(kImageMagic, kImageVersion, root);
}

WordMatcher::WordMatcher() = default;

WordMatcher::WordMatcher(const std::vector<const WordList*>& lists, std::size_t denseBudget) {
    Open(Write(lists, denseBudget), [](std::string_view) { return true; });
}

std::shared_ptr<const ImageBytes> WordMatcher::Write(const std::vector<const WordList*>& lists,
                                                     std::size_t denseBudget) {
    return Builder(lists, denseBudget).Finish();
}

bool WordMatcher::Open(std::shared_ptr<const ImageBytes> image,
                       const std::function<bool(std::string_view)>& counts) {
    *this = WordMatcher();
    ImageReader reader;
    const Check check = image && image->WrittenByRootOnly() ? Check::Placement : Check::Whole;
    if (!image || !reader.Open(image->Bytes(), kImageMagic, kImageVersion, sizeof(Root), check) ||
        !OpenTables(reader, counts, check)) {
        *this = WordMatcher();
        return false;
    }
    image_ = std::move(image);
    return true;
}

bool WordMatcher::OpenTables(const ImageReader& image,
                             const std::function<bool(std::string_view)>& counts, Check check) {
    const Root root = image.Root<Root>();
    std::span<const GroupRecord> groups;
    std::span<const ListRecord> lists;
    if (!image.Get(root.wordBytes, wordBytes_) || !image.Get(root.wordSpans, wordSpan_) ||
        !image.Get(root.slots, words_) || !image.Get(root.runFilter, runFilter_) ||
        !image.Get(root.groups, groups) || !image.Get(root.lists, lists) || !TableShapeValid() ||
        (check == Check::Whole && !WordsValid())) {
        return false;
    }
    const std::size_t filterBits = runFilter_.size() * 64;
    if (!runFilter_.empty() &&
        (!std::has_single_bit(filterBits) || filterBits < kLeastRunFilterBits ||
         filterBits > kMostRunFilterBits)) {
        return false;
    }
    runFilterShift_ = FilterShift(filterBits);
    shortestRunWord_ = root.shortestRunWord == 0xFFFFFFFFu ? SIZE_MAX : root.shortestRunWord;
    longestRunWord_ = root.longestRunWord;
    // Every automaton word is a distinct word: that bounds the cursors.
    automatonWordCount_ = root.automatonWordCount;
    if (automatonWordCount_ > wordSpan_.size()) {
        return false;
    }
    groups_.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!OpenGroup(image, groups[g], check, groups_[g])) {
            return false;
        }
    }
    lists_.resize(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l) {
        if (!OpenList(image, lists[l], counts, check, lists_[l])) {
            return false;
        }
    }
    return image.Tiled();
}

// The table's size is a power of two, larger than the number of words.
bool WordMatcher::TableShapeValid() const {
    const std::size_t size = words_.size();
    return size != 0 && size <= kTableSizeLimit && (size & (size - 1)) == 0 &&
           wordSpan_.size() < size;
}

// Every word lies in the word bytes; the table has room (a search for an
// absent word ends at an empty slot) and names words that exist.
bool WordMatcher::WordsValid() const {
    const std::uint64_t bytes = wordBytes_.size();
    for (const Span& span : wordSpan_) {
        if (std::uint64_t{span.offset} + span.length > bytes) {
            return false;
        }
    }
    const std::size_t size = words_.size();
    std::size_t used = 0;
    for (const Slot& slot : words_) {
        if (slot.id != kNoWord) {
            if (slot.id >= wordSpan_.size()) {
                return false;
            }
            ++used;
        }
    }
    return used < size;
}

bool WordMatcher::OpenGroup(const ImageReader& image, const GroupRecord& record, Check check,
                            AutomatonGroup& group) const {
    if (!group.automaton.Open(image, record.automaton, check) ||
        !image.Get(record.wordId, group.wordId, group.automaton.PatternCount()) ||
        !image.Get(record.contextFilter, group.contextFilter) ||
        (!group.contextFilter.empty() && group.contextFilter.size() != kContextBits / 64) ||
        !image.Get(record.contextBytes, group.contextBytes) ||
        group.contextBytes.size() != (group.contextFilter.empty() ? 0 : 256) ||
        record.cursorBase > automatonWordCount_ ||
        group.automaton.PatternCount() > automatonWordCount_ - record.cursorBase) {
        return false;
    }
    if (check == Check::Whole &&
        std::any_of(group.wordId.begin(), group.wordId.end(),
                    [&](std::uint32_t id) { return id >= wordSpan_.size(); })) {
        return false;
    }
    group.required = static_cast<std::uint8_t>(record.required);
    group.context = AnchorContext(group.required, group.contextBytes);
    group.reach = record.reach;
    group.cursorBase = record.cursorBase;
    return true;
}

bool WordMatcher::OpenList(const ImageReader& image, const ListRecord& record,
                           const std::function<bool(std::string_view)>& counts, Check check,
                           ListTables& list) const {
    std::span<const char> categoryBytes;
    std::span<const Span> categorySpans;
    if (!image.Get(record.occurrenceBegin, list.occurrenceBegin, wordSpan_.size() + 1) ||
        !image.Get(record.occurrences, list.occurrences) ||
        !image.Get(record.entryCategory, list.entryCategory) ||
        !image.Get(record.categoryBytes, categoryBytes) ||
        !image.Get(record.categorySpans, categorySpans)) {
        return false;
    }
    if (list.entryCategory.size() > INT_MAX) {
        return false;
    }
    for (const Span& span : categorySpans) {
        if (std::uint64_t{span.offset} + span.length > categoryBytes.size()) {
            return false;
        }
        std::string_view category(categoryBytes.data() + span.offset, span.length);
        list.categories.push_back(category);
        list.counts.push_back(counts(category));
    }
    return check == Check::Placement || EntriesValid(list);
}

// Each word's occurrences lie in order inside the occurrences, each names an
// entry, and each entry a category.
bool WordMatcher::EntriesValid(const ListTables& list) {
    for (std::size_t id = 0; id + 1 < list.occurrenceBegin.size(); ++id) {
        if (list.occurrenceBegin[id] > list.occurrenceBegin[id + 1]) {
            return false;
        }
    }
    const std::size_t entries = list.entryCategory.size();
    if (list.occurrenceBegin.back() > list.occurrences.size()) {
        return false;
    }
    for (std::uint32_t index : list.occurrences) {
        if (index >= entries) {
            return false;
        }
    }
    for (std::uint32_t category : list.entryCategory) {
        if (category >= list.categories.size()) {
            return false;
        }
    }
    return true;
}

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

int WordMatcher::FirstCounted(const ListTables& list, std::uint32_t id) {
    if (id + std::size_t{1} >= list.occurrenceBegin.size()) {
        return kDamaged;
    }
    const std::uint32_t begin = list.occurrenceBegin[id];
    const std::uint32_t end = list.occurrenceBegin[id + 1];
    if (begin > end || end > list.occurrences.size()) {
        return kDamaged;
    }
    for (std::uint32_t k = begin; k < end; ++k) {
        std::uint32_t index = list.occurrences[k];
        if (index >= list.entryCategory.size() || list.entryCategory[index] >= list.counts.size()) {
            return kDamaged;
        }
        if (list.counts[list.entryCategory[index]]) {
            return static_cast<int>(index);
        }
    }
    return kNotFound;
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

std::size_t WordMatcher::RunFilterBits(std::size_t runWords) {
    return std::clamp(std::bit_ceil(runWords * kRunFilterBitsPerWord), kLeastRunFilterBits,
                      kMostRunFilterBits);
}

bool WordMatcher::InRunFilter(std::uint64_t hash) const {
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

void WordMatcher::CheckLongRun(const ListTables& list, std::string_view run, int& best) const {
    const std::string_view lowered = LowerLongRun(run);
    const std::uint64_t hash = Hash(lowered);
    if (InRunFilter(hash)) {
        NoteRunWord(list, hash, lowered, best);
    }
}

// Most runs end at the length check or at the run filter, without a call.
void WordMatcher::FindInRuns(const ListTables& list, std::string_view text, int& best) const {
    if (runFilter_.empty()) {
        return;
    }
    LetterRuns runs(text);
    std::size_t start = 0;
    std::size_t end = 0;
    while (best > 0 && runs.Next(start, end)) {
        const std::size_t length = end - start;
        if (length < shortestRunWord_ || length > longestRunWord_) {
            continue;
        }
        if (length > kHashChunk) {
            CheckLongRun(list, text.substr(start, length), best);
            continue;
        }
        ShortRun run;
        LowerShortRun(text, start, length, run);
        if (InRunFilter(run.hash)) {
            NoteRunWord(list, run.hash, run.View(length), best);
        }
    }
}

void WordMatcher::FindInAutomaton(const ListTables& list, std::string_view text, int& best) const {
    if (groups_.empty() || best <= 0) {
        return;
    }
    const std::uint32_t generation = NextGeneration(automatonWordCount_);
    bool loweredWhole = false;
    for (const AutomatonGroup& group : groups_) {
        // No byte of another case folds to an ASCII sign: its anchors are
        // found in the text itself. A byte above ASCII may stand for its
        // capital, in the text's lower-cased copy only.
        if (group.required < 0x80) {
            FindInGroup(group, list, text, false, generation, best);
            continue;
        }
        if (!loweredWhole) {
            AnsiLowerCaseInto(text, tLoweredText);
            loweredWhole = true;
        }
        FindInGroup(group, list, tLoweredText, true, generation, best);
    }
}

// The places of a group's byte in a text that may start an occurrence, in
// order. A block of 64 bytes at a time: the byte's places from a mask, each
// tested against the context bytes table without a branch, so that a page's
// many blanks cost neither a call nor a mispredicted jump each; the few left
// are tested against the context filter.
class WordMatcher::Anchors {
public:
    Anchors(const AutomatonGroup& group, std::string_view text, bool lowered)
        : group_(group), text_(text), lowered_(lowered),
          wide_(!group.contextFilter.empty() && text.size() >= kWideFrom &&
                group.context.AllBlocksWide(text, tAnchorBlocks)) {}

    // The first at or after `from`, npos when none is left.
    std::size_t Next(std::size_t from) {
        while (from < text_.size()) {
            const std::size_t block = from - from % kMaskBlock;
            if (block != blockAt_) {
                blockAt_ = block;
                candidates_ = Candidates(block);
            }
            std::uint64_t left = candidates_ & (~std::uint64_t{0} << (from - block));
            for (; left != 0; left &= left - 1) {
                const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(left));
                if (PassesFilter(at)) {
                    return at;
                }
            }
            from = block + kMaskBlock;
        }
        return std::string_view::npos;
    }

private:
    // Shorter texts (a line, an address) are read block by block as the
    // search goes, longer ones all at once where that is faster.
    static constexpr std::size_t kWideFrom = 4 * kMaskBlock;

    // The block's places of the byte that have two bytes on either side, each
    // of which may stand at its place; all places without a context filter.
    std::uint64_t Candidates(std::size_t block) const {
        if (group_.contextFilter.empty()) {
            return ByteBlock(text_, block).Equal(static_cast<char>(group_.required));
        }
        return wide_ ? tAnchorBlocks[block / kMaskBlock]
                     : group_.context.BlockOneByOne(text_, block);
    }

    bool PassesFilter(std::size_t at) const {
        if (group_.contextFilter.empty()) {
            return true;
        }
        std::size_t key = lowered_ ? ContextKey(text_, at) : FoldedContextKey(text_, at);
        return (group_.contextFilter[key / 64] & (std::uint64_t{1} << (key % 64))) != 0;
    }

    const AutomatonGroup& group_;
    std::string_view text_;
    bool lowered_;
    bool wide_; // the candidates of every block are in tAnchorBlocks
    std::size_t blockAt_ = std::string_view::npos; // the block candidates_ is of
    std::uint64_t candidates_ = 0;
};

// Every occurrence of a group's word lies within reach of the group's byte:
// the automaton runs over those windows only (merged where they overlap), so
// it reports the occurrences in the order of the whole text.
void WordMatcher::FindInGroup(const AutomatonGroup& group, const ListTables& list,
                              std::string_view text, bool lowered, std::uint32_t generation,
                              int& best) const {
    const std::size_t reach = group.reach;
    Anchors anchors(group, text, lowered);
    auto next = [&](std::size_t from) { return anchors.Next(from); };
    std::size_t required = next(0);
    while (required != std::string_view::npos && best > 0) {
        std::size_t start = required + 1 >= reach ? required + 1 - reach : 0;
        std::size_t end = std::min(text.size(), required + reach);
        required = next(required + 1);
        while (required != std::string_view::npos && required + 1 < end + reach) {
            end = std::min(text.size(), required + reach);
            required = next(required + 1);
        }
        std::string_view window = text.substr(start, end - start);
        if (!lowered) {
            std::size_t offset = AnsiLowerCaseRangeInto(text, start, end, tLoweredWindow);
            window = std::string_view(tLoweredWindow).substr(offset, end - start);
        }
        bool intact = group.automaton.Scan(window, [&](std::uint32_t pattern,
                                                       std::size_t windowEnd) {
            return CheckOccurrence(group, list, text, pattern, start + windowEnd, generation, best);
        });
        if (!intact) {
            best = kDamaged;
        }
    }
}

bool WordMatcher::CheckOccurrence(const AutomatonGroup& group, const ListTables& list,
                                  std::string_view text, std::uint32_t pattern, std::size_t end,
                                  std::uint32_t generation, int& best) const {
    int index = FirstCounted(list, group.wordId[pattern]);
    std::size_t length = group.automaton.PatternLength(pattern);
    if (index == kDamaged || length == 0) {
        best = kDamaged;
        return false;
    }
    // A length beyond the text read so far is no pattern of this automaton.
    if (index == kNotFound || index >= best || length > end) {
        return true;
    }
    std::size_t p = end - length;
    Cursor& cursor = tCursors[group.cursorBase + pattern];
    std::size_t from = cursor.generation == generation ? cursor.resume : 0;
    if (p < from) {
        return true;
    }
    std::string_view rest = text.substr(from);
    if (IsWholeWordAt(length, rest, p - from)) {
        best = index;
        return best > 0;
    }
    cursor = {generation, from + ResumeAfter(length, rest, p - from)};
    return true;
}

WordMatcher::Hit WordMatcher::Find(std::size_t which, std::string_view text) const {
    if (which >= lists_.size()) {
        return {};
    }
    const ListTables& list = lists_[which];
    int best = INT_MAX;
    FindInRuns(list, text, best);
    FindInAutomaton(list, text, best);
    if (best == INT_MAX) {
        return {};
    }
    if (best == kDamaged) {
        return {kDamaged, {}};
    }
    return {best, list.categories[list.entryCategory[static_cast<std::size_t>(best)]]};
}

} // namespace netfilter

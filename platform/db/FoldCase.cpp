#include "platform/db/FoldCase.h"

#include "platform/db/DatabaseError.h"

#include <sqlite3.h>

namespace platform::db::detail {
namespace {

// The next code point of UTF-8 text; a byte that starts no valid sequence
// stands for itself, so any text has an order.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length <= 1 || i + length > text.size()) {
        ++i;
        return lead;
    }
    char32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE && c != 0xD7)
        return c + 32;
    // Latin Extended-A pairs a capital with the small letter after it; the
    // pairs start on even code points up to U+0137, on odd ones from U+0139
    // (Ł U+0141) to U+0148, even again to U+0177, odd from U+0179 (Ź Ż Ž).
    bool evenCapital = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenCapital && c % 2 == 0) || (oddCapital && c % 2 == 1))
        return c + 1;
    if (c == 0x178) // Ÿ
        return 0xFF;
    return c;
}

int Collate(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return CompareFoldedCase(
        std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
        std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
}

} // namespace

int CompareFoldedCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca = FoldCase(NextCodePoint(a, i));
        char32_t cb = FoldCase(NextCodePoint(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

void RegisterFoldCase(sqlite3* db) {
    int rc = sqlite3_create_collation_v2(db, kFoldCaseCollation, SQLITE_UTF8, nullptr, &Collate,
                                         nullptr);
    if (rc != SQLITE_OK)
        throw DatabaseError(ErrorCode::Engine, {},
                            std::string("Cannot register the collation: ") + sqlite3_errstr(rc));
}

} // namespace platform::db::detail

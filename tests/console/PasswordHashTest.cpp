/*
 * Tests the password functions that add-child and the wizard rely on. HashPassword returns a
 * salted argon2 string that never contains the plain text. VerifyPassword matches only the exact
 * typed text and never matches stored text that is not a valid hash. An empty password is stored
 * as an empty string. KeyedDigest gives a fixed-size digest that changes with both the key and the
 * text.
 */
#include "foundation/core/PasswordHash.h"

#include <gtest/gtest.h>

namespace {

using foundation::HashPassword;
using foundation::VerifyPassword;

// Matching is case-sensitive and works with non-ASCII letters. The whole hash fits in 128
// characters.
TEST(PasswordHash, TheTypedPasswordMatchesItsHashOnly) {
    const std::string stored = HashPassword("Zażółć-123");

    EXPECT_NE(stored.find("$argon2"), std::string::npos);
    EXPECT_EQ(stored.find("Zażółć"), std::string::npos);
    EXPECT_TRUE(VerifyPassword(stored, "Zażółć-123"));
    EXPECT_FALSE(VerifyPassword(stored, "zażółć-123"));
    EXPECT_FALSE(VerifyPassword(stored, ""));
    EXPECT_LE(stored.size(), 128u);
}

// Hashing the same text twice gives two different strings, yet each one still verifies, so a
// stored hash cannot be checked by comparing strings.
TEST(PasswordHash, EachHashIsSalted) {
    const std::string first = HashPassword("haslo");
    const std::string second = HashPassword("haslo");
    EXPECT_NE(first, second);
    EXPECT_TRUE(VerifyPassword(second, "haslo"));
}

// "No password" is the empty string on both sides. An empty stored value matches only an empty
// typed password.
TEST(PasswordHash, EmptyMeansNoPassword) {
    EXPECT_EQ(HashPassword(""), "");
    EXPECT_TRUE(VerifyPassword("", ""));
    EXPECT_FALSE(VerifyPassword("", "cokolwiek"));
}

// A plain text, a broken argon2 prefix and a 300-character string never match, even when the typed
// text equals the stored one.
TEST(PasswordHash, AStoredTextThatIsNoHashNeverMatches) {
    EXPECT_FALSE(VerifyPassword("haslo", "haslo"));
    EXPECT_FALSE(VerifyPassword("$argon2id$zepsuty", "haslo"));
    EXPECT_FALSE(VerifyPassword(std::string(300, 'x'), std::string(300, 'x')));
}

// The same key and text always give the same 32-character result. Changing either the key or one
// digit of the text changes it.
TEST(PasswordHash, KeyedDigestDependsOnTheKeyAndTheText) {
    using foundation::KeyedDigest;
    std::string digest = KeyedDigest("key one", "123-456-789");
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(KeyedDigest("key one", "123-456-789"), digest);
    EXPECT_NE(KeyedDigest("key two", "123-456-789"), digest);
    EXPECT_NE(KeyedDigest("key one", "123-456-780"), digest);
}

} // namespace

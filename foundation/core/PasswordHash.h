#pragma once

#include <cstddef>
#include <string>

// Login passwords are kept as salted hashes (libsodium's password hashing,
// interactive limits). The empty password stays empty: it means "no
// password" (a child logged in without one), and only the empty text matches it.
namespace foundation {

// The hash of `plain` to store in the field `password` ("" for "").
std::string HashPassword(const std::string& plain);

// Whether `typed` is the password whose hash is `stored`. A stored value that
// is not a hash of ours never matches (except "" against "").
bool VerifyPassword(const std::string& stored, const std::string& typed);

// A 32-hex-digit digest of `text` keyed with `key` (BLAKE2b): for short
// codes that must be checked but not read back, where only the holder of
// the key can try guesses.
std::string KeyedDigest(const std::string& key, const std::string& text);

// `bytes` bytes from the system's secure random source, as lower-case hex.
std::string RandomHex(std::size_t bytes);

} // namespace foundation

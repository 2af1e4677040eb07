#include "foundation/core/PasswordHash.h"

#include <sodium.h>
#include <stdexcept>

namespace foundation {

namespace {

void EnsureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("The password library cannot be initialised");
}

} // namespace

std::string HashPassword(const std::string& plain) {
    if (plain.empty())
        return {};
    EnsureSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, plain.data(), plain.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Out of memory while hashing a password");
    return hash;
}

bool VerifyPassword(const std::string& stored, const std::string& typed) {
    if (stored.empty())
        return typed.empty();
    EnsureSodium();
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0;
}

std::string KeyedDigest(const std::string& key, const std::string& text) {
    EnsureSodium();
    unsigned char keyBytes[crypto_generichash_KEYBYTES];
    crypto_generichash(keyBytes, sizeof keyBytes,
                       reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), keyBytes, sizeof keyBytes);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string RandomHex(std::size_t bytes) {
    EnsureSodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                   raw.size());
    hex.pop_back();
    return hex;
}

} // namespace foundation

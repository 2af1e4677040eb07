#include "tests/common/FixturePassword.h"

#include <sodium.h>
#include <stdexcept>

namespace testing_support {

std::string FixturePasswordHash(const std::string& plain) {
    if (plain.empty())
        return {};
    char hash[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0 ||
        crypto_pwhash_str_alg(hash, plain.data(), plain.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("cannot hash a fixture's password");
    return hash;
}

} // namespace testing_support

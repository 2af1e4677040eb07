#include "tests/common/SigningKey.h"

#include "tests/common/FileText.h"

#include <sodium.h>
#include <stdexcept>

namespace testing_support {

SigningKey::SigningKey() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium");
    crypto_sign_keypair(publicKey, secretKey);
}

std::string SigningKey::PublicHex() const {
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
    return hex;
}

std::string SigningKey::Signature(const std::string& content) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(content.data()),
                         content.size(), secretKey);
    return std::string(reinterpret_cast<char*>(signature), sizeof signature);
}

void SigningKey::Sign(const std::string& path) const {
    WriteFile(path + ".sig", Signature(ReadFile(path)));
}

} // namespace testing_support

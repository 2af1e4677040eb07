#pragma once

#include <string>

namespace testing_support {

// An Ed25519 key pair made for one test: update files are signed with it and
// the installation or the updater is given its public half.
struct SigningKey {
    SigningKey();
    std::string PublicHex() const;
    // The 64-byte detached signature of content.
    std::string Signature(const std::string& content) const;
    // Writes path + ".sig" for the file's current content.
    void Sign(const std::string& path) const;

    unsigned char publicKey[32];
    unsigned char secretKey[64];
};

} // namespace testing_support

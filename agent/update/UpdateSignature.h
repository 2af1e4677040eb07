#pragma once

#include <string>

namespace agent {

// True when path + ".sig" holds the 64-byte Ed25519 signature of the file's
// bytes made with the key whose 32 bytes publicKeyHex spells in hex. An empty,
// malformed key, a missing or short signature file fails.
bool VerifyUpdateSignature(const std::string& path, const std::string& publicKeyHex);

// Reads "UpdatePublicKey" of the installation's settings (empty when unset).
std::string UpdatePublicKey();

} // namespace agent

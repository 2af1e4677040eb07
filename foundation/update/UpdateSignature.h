#pragma once

#include <string>
#include <string_view>

// Detached Ed25519 signatures of update files: the 64 raw bytes of
// crypto_sign_detached over the file's bytes, in the file's name + ".sig".
// They sign the update's list ("update.man", UpdateManifest.h), news
// documents and archive entries; the agent checks a file the list does not
// cover by its signature before it installs it.
namespace foundation {

inline constexpr const char* kSignatureSuffix = ".sig";
inline constexpr std::size_t kSignatureSize = 64;

// True when signature is the signature of content made with the key whose 32
// bytes publicKeyHex spells in hex. An empty or malformed key, or a signature
// of the wrong size, fails.
bool VerifySignature(std::string_view content, std::string_view signature,
                     const std::string& publicKeyHex);

// True when path + ".sig" holds the signature of the file's bytes (mapped
// from the page cache, not copied).
bool VerifyUpdateSignature(const std::string& path, const std::string& publicKeyHex);

// Reads "UpdatePublicKey" of the installation's settings (empty when unset).
std::string UpdatePublicKey();

} // namespace foundation

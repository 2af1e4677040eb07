#include "foundation/update/UpdateSignature.h"

#include "platform/registry/SystemSettings.h"

#include <fstream>
#include <optional>
#include <sodium.h>
#include <vector>

namespace foundation {

namespace {

// The whole file in one allocation and large reads: a character-wise copy
// costs far more than the signature's hash.
std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<unsigned char>> DecodePublicKey(const std::string& hex) {
    std::vector<unsigned char> key(crypto_sign_PUBLICKEYBYTES);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, &end) !=
            0 ||
        length != key.size() || end != hex.data() + hex.size())
        return std::nullopt;
    return key;
}

} // namespace

bool VerifySignature(std::string_view content, std::string_view signature,
                     const std::string& publicKeyHex) {
    static_assert(kSignatureSize == crypto_sign_BYTES);
    if (sodium_init() < 0)
        return false;
    auto key = DecodePublicKey(publicKeyHex);
    if (!key || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(content.data()),
                                       content.size(), key->data()) == 0;
}

bool VerifyUpdateSignature(const std::string& path, const std::string& publicKeyHex) {
    auto signature = ReadBytes(path + kSignatureSuffix);
    if (!signature || signature->size() != kSignatureSize)
        return false;
    auto content = ReadBytes(path);
    return content && VerifySignature(*content, *signature, publicKeyHex);
}

std::string UpdatePublicKey() {
    return platform::ReadInstallSetting("UpdatePublicKey").value_or("");
}

} // namespace foundation

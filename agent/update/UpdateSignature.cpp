#include "agent/update/UpdateSignature.h"

#include "platform/registry/SystemSettings.h"

#include <fstream>
#include <iterator>
#include <sodium.h>
#include <vector>

namespace agent {

namespace {

std::optional<std::vector<unsigned char>> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad())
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

bool VerifyUpdateSignature(const std::string& path, const std::string& publicKeyHex) {
    if (sodium_init() < 0)
        return false;
    auto key = DecodePublicKey(publicKeyHex);
    auto signature = ReadBytes(path + ".sig");
    if (!key || !signature || signature->size() != crypto_sign_BYTES)
        return false;
    auto content = ReadBytes(path);
    return content && crypto_sign_verify_detached(signature->data(), content->data(),
                                                  content->size(), key->data()) == 0;
}

std::string UpdatePublicKey() {
    return platform::ReadInstallSetting("UpdatePublicKey").value_or("");
}

} // namespace agent

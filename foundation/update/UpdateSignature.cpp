#include "foundation/update/UpdateSignature.h"

#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/DescriptorIo.h"

#include <fcntl.h>
#include <optional>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

// A file's bytes mapped from the page cache, its page tables filled at
// once: no copy and no fresh memory to fault in page by page, which costs
// far more than the signature's hash.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat facts {};
        if (fd < 0)
            return;
        if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
            size_ = static_cast<std::size_t>(facts.st_size);
            if (size_ == 0)
                ok_ = true;
            else if (void* at =
                         ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
                     at != MAP_FAILED) {
                data_ = at;
                ok_ = true;
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_)
            ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool Ok() const { return ok_; }
    std::string_view Bytes() const {
        return data_ ? std::string_view(static_cast<const char*>(data_), size_)
                     : std::string_view();
    }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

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
    auto signature = platform::ReadWholeFile(path + kSignatureSuffix);
    if (!signature || signature->size() != kSignatureSize)
        return false;
    MappedFile content(path);
    return content.Ok() && VerifySignature(content.Bytes(), *signature, publicKeyHex);
}

std::string UpdatePublicKey() {
    return platform::ReadInstallSetting("UpdatePublicKey").value_or("");
}

} // namespace foundation

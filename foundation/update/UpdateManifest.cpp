#include "foundation/update/UpdateManifest.h"

#include "foundation/update/UpdateSignature.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"

#include <charconv>
#include <fcntl.h>
#include <openssl/evp.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

constexpr std::size_t kDigestBlock = 1 << 20;
constexpr const char* kSerialValue = "UpdateSerial";

template <typename Number> bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool IsDigestHex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == text.npos;
}

} // namespace

const ManifestFile* UpdateManifest::Find(const std::string& name) const {
    for (const ManifestFile& file : files)
        if (file.name == name)
            return &file;
    return nullptr;
}

std::int64_t UpdateManifest::TotalSize() const {
    std::int64_t total = 0;
    for (const ManifestFile& file : files)
        total += file.size;
    return total;
}

std::optional<UpdateManifest> ParseManifest(std::string_view text, std::string& error) {
    UpdateManifest manifest;
    std::set<std::string> names;
    bool first = true;
    int number = 0;
    for (const std::string& line : platform::SplitLines(text)) {
        ++number;
        const std::vector<std::string_view> fields = platform::SplitAt(line, '\t');
        const std::string where = "wiersz " + std::to_string(number);
        if (first) {
            if (fields.size() != 2 || fields[0] != "serial" ||
                !ParseNumber(fields[1], manifest.serial)) {
                error = where + ": brak numeru aktualizacji";
                return std::nullopt;
            }
            first = false;
            continue;
        }
        ManifestFile file;
        if (fields.size() != 3 || fields[0].empty() || !ParseNumber(fields[1], file.size) ||
            !IsDigestHex(fields[2])) {
            error = where + ": nieprawidłowy opis pliku";
            return std::nullopt;
        }
        file.name = fields[0];
        file.sha256 = fields[2];
        if (!names.insert(file.name).second) {
            error = where + ": plik " + file.name + " wymieniony dwukrotnie";
            return std::nullopt;
        }
        manifest.files.push_back(std::move(file));
    }
    if (first) {
        error = "pusta lista";
        return std::nullopt;
    }
    return manifest;
}

std::optional<UpdateManifest>
LoadSignedManifest(const std::string& path, const std::string& publicKeyHex, std::string& error) {
    auto text = platform::ReadWholeFile(path, kMaxManifestSize);
    auto signature = platform::ReadWholeFile(path + kSignatureSuffix, kSignatureSize);
    if (!text || !signature || !VerifySignature(*text, *signature, publicKeyHex)) {
        error = "brak prawidłowego podpisu listy";
        return std::nullopt;
    }
    return ParseManifest(*text, error);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::Add(const void* data, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

bool FileDigest(const std::string& path, std::int64_t& size, std::string& sha256) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> buffer(kDigestBlock);
    Sha256 digest;
    size = 0;
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        digest.Add(buffer.data(), static_cast<std::size_t>(got));
        size += got;
    }
    ::close(fd);
    if (got < 0)
        return false;
    sha256 = digest.HexDigest();
    return true;
}

bool MatchesManifest(const UpdateManifest& manifest, const std::string& name,
                     const std::string& path) {
    const ManifestFile* listed = manifest.Find(name);
    std::int64_t size = 0;
    std::string sha256;
    return listed && FileDigest(path, size, sha256) && size == listed->size &&
           sha256 == listed->sha256;
}

std::uint64_t InstalledUpdateSerial() {
    std::uint64_t serial = 0;
    if (auto stored = platform::ReadInstallSecret(kSerialValue))
        ParseNumber(std::string_view(*stored), serial);
    return serial;
}

void StoreInstalledUpdateSerial(std::uint64_t serial) {
    auto key = platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                           platform::Access::ReadWrite, true,
                                           platform::KeyVisibility::RootOnly);
    key.WriteString(kSerialValue, std::to_string(serial));
}

} // namespace foundation

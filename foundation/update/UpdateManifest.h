#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The signed list of one update: the update's serial number and, for every
// file the update downloads, the name it is saved under, its size and its
// SHA-256 digest. It binds each signed byte to the name it is used under and
// to the age of the update, which a signature over a file's bytes alone does
// not: a file served under another name, or an older update served again, is
// refused before it is used.
//
// "update.man" beside the script's address, its signature in "update.man.sig"
// (as every update file). UTF-8 text, one record a line (LF or CR LF), fields
// separated by one TAB:
//
//   serial<TAB>N            first line; N decimal, must rise with every update
//   NAME<TAB>SIZE<TAB>HEX   one line per file: saved name, bytes, SHA-256
//
// Nothing else is allowed: an unknown line, a repeated name or a malformed
// field refuses the whole list.
namespace foundation {

inline constexpr const char* kManifestName = "update.man";
// Bound of the list itself.
inline constexpr std::int64_t kMaxManifestSize = 1 << 20;

struct ManifestFile {
    std::string name;
    std::int64_t size = 0;
    std::string sha256; // 64 lower-case hex digits
};

struct UpdateManifest {
    std::uint64_t serial = 0;
    std::vector<ManifestFile> files;

    const ManifestFile* Find(const std::string& name) const;
    // The sum of the listed sizes.
    std::int64_t TotalSize() const;
};

// The list of text, or std::nullopt with error naming the first fault.
std::optional<UpdateManifest> ParseManifest(std::string_view text, std::string& error);

// The list at path, after its signature (path + ".sig") verified.
std::optional<UpdateManifest>
LoadSignedManifest(const std::string& path, const std::string& publicKeyHex, std::string& error);

// SHA-256 fed block by block, as the bytes arrive or are read.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const void* data, std::size_t size);
    // The digest in lower-case hex; the object is spent afterwards.
    std::string HexDigest();

private:
    void* context_;
};

// The file's size and SHA-256, read in large blocks; false when unreadable.
bool FileDigest(const std::string& path, std::int64_t& size, std::string& sha256);

// True when the file at path is the listed file called name: same size and
// digest.
bool MatchesManifest(const UpdateManifest& manifest, const std::string& name,
                     const std::string& path);

// The serial of the last installed update (0 when none) and its record, kept
// in the root-only secrets key of the installation.
std::uint64_t InstalledUpdateSerial();
void StoreInstalledUpdateSerial(std::uint64_t serial);

} // namespace foundation

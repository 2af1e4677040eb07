/*
 * Maps registry keys onto folders, with each key's values kept in a values file inside its folder.
 * Open turns a backslash path into encoded folder names, creates missing folders on request and
 * fixes the key's visibility. Every read loads and parses the values file again. Every write goes
 * through Modify, which takes the hive's exclusive file lock, reloads the file, applies the change
 * and atomically replaces the file. Failures are raised as RegistryError messages that name the
 * hive and the key.
 */
#include "platform/registry/RegistryKey.h"

#include "platform/registry/KeyFile.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"
#include "platform/sysroot/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kValuesFile = "values.ini";
constexpr const char* kLockFile = ".lock";
constexpr std::size_t kMaxEncodedName = 255;
// Caps a values file at 16 MiB when it is read. ReadToEnd reports a larger file with EFBIG.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

constexpr mode_t FolderMode(KeyVisibility visibility) {
    return visibility == KeyVisibility::RootOnly ? 0700 : 0755;
}
constexpr mode_t FileMode(KeyVisibility visibility) {
    return visibility == KeyVisibility::RootOnly ? 0600 : 0644;
}

std::string KeyName(Hive hive, const std::string& path) {
    return std::string(RegistryKey::HiveName(hive)) + path;
}

[[noreturn]] void Fail(Hive hive, const std::string& path, const std::string& what) {
    throw RegistryError("registry key " + KeyName(hive, path) + ": " + what);
}

[[noreturn]] void FailErrno(Hive hive, const std::string& path, const std::string& what, int err) {
    // Permission errors get a uniform "access denied" text, and any other errno is shown through
    // strerror.
    if (err == EACCES || err == EPERM)
        Fail(hive, path, what + ": access denied");
    Fail(hive, path, what + ": " + std::strerror(err));
}

std::vector<std::string> SplitKeyPath(Hive hive, std::string_view keyPath) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // Leading and trailing backslashes are dropped, so "\SOFTWARE\X\" and "SOFTWARE\X" give the
    // same parts. An empty path or "\" gives no parts, which means the hive root.
    while (begin < keyPath.size() && keyPath[begin] == '\\')
        ++begin;
    std::size_t end = keyPath.size();
    while (end > begin && keyPath[end - 1] == '\\')
        --end;
    std::string_view inner = keyPath.substr(begin, end - begin);
    while (!inner.empty()) {
        auto slash = inner.find('\\');
        std::string part(inner.substr(0, slash));
        // A doubled backslash in the middle, as in "A\\B", leaves an empty part and is rejected.
        if (part.empty())
            Fail(hive, std::string(keyPath), "the key path has an empty name in it");
        parts.push_back(part);
        inner = slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
    }
    return parts;
}

std::string CanonicalPath(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts)
        path += "\\" + part;
    return path.empty() ? "\\" : path;
}

// A key name as a folder name: lower case (names compare without case),
// every byte outside [a-z0-9_-] as %XX, so no name can be ".", ".." or
// collide with the values file.
std::string EncodeName(Hive hive, const std::string& path, const std::string& name) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (char letter : name) {
        auto c = static_cast<unsigned char>(AsciiLower(letter));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // An escaped byte takes three characters, so a name made entirely of bytes outside [a-z0-9_-]
    // passes this check only up to 85 bytes. The 255 limit keeps each folder name within the usual
    // file-name length.
    if (out.size() > kMaxEncodedName)
        Fail(hive, path, "the key name \"" + name + "\" is too long");
    return out;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeFolder(Hive hive, const std::string& key, const std::string& folder, mode_t mode) {
    // EEXIST is accepted because another process may have made the folder between the IsFolder
    // check and mkdir. The chmod then applies the full mode, which the umask may have narrowed at
    // creation.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        FailErrno(hive, key, "cannot create " + folder, errno);
    ::chmod(folder.c_str(), mode);
}

void EnsureHiveFolder(Hive hive, const std::string& key) {
    std::string folder = RegistryKey::HiveFolder(hive);
    if (!MakeDirectories(folder, hive == Hive::LocalMachine ? 0755 : 0700))
        FailErrno(hive, key, "cannot create the hive folder " + folder, errno);
}

// Writers of a hive take turns; readers never wait (files are replaced
// atomically).
class HiveWriteLock {
public:
    HiveWriteLock(Hive hive, const std::string& key) {
        EnsureHiveFolder(hive, key);
        std::string path = RegistryKey::HiveFolder(hive) + "/" + kLockFile;
        fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd_.Get() < 0)
            FailErrno(hive, key, "cannot lock the hive", errno);
        // The lock is retried when a signal interrupts the wait. It is held for the lifetime of
        // this object, through its descriptor.
        while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    Descriptor fd_;
};

std::string ReadWholeFile(Hive hive, const std::string& key, const std::string& fileName,
                          bool& exists) {
    // The exists flag separates a missing file, which means a key with no values yet, from an
    // empty file, which Parse would call corrupt.
    exists = false;
    Descriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return {};
        FailErrno(hive, key, "cannot read " + fileName, errno);
    }
    exists = true;
    std::string text;
    if (!ReadToEnd(fd.Get(), text, kMaxFileSize)) {
        if (errno == EFBIG)
            Fail(hive, key, "registry file " + fileName + " is too large; it was left unchanged");
        FailErrno(hive, key, "cannot read " + fileName, errno);
    }
    return text;
}

// Temp file beside the target, then rename: a reader sees the old file or the
// new one, never a half-written one. No fsync: the file system orders the
// data of a replaced file before the rename, and form positions written at
// every close must stay cheap.
void ReplaceFile(Hive hive, const std::string& key, const std::string& fileName,
                 const std::string& text, mode_t mode) {
    std::string temp = fileName + ".XXXXXX";
    Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        FailErrno(hive, key, "cannot write " + fileName, errno);
    ::fchmod(fd.Get(), mode);
    if (!WriteFully(fd.Get(), text.data(), text.size())) {
        int err = errno;
        // The descriptor is closed before unlinking, and errno is saved first because close and
        // unlink may change it.
        fd.Reset(-1);
        ::unlink(temp.c_str());
        FailErrno(hive, key, "cannot write " + fileName, err);
    }
    fd.Reset(-1);
    if (::rename(temp.c_str(), fileName.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        FailErrno(hive, key, "cannot replace " + fileName, err);
    }
}

void RequireRootForMachineWrites(Hive hive, const std::string& key) {
    if (hive == Hive::LocalMachine && ::geteuid() != 0)
        Fail(hive, key, "access denied (only root may change HKEY_LOCAL_MACHINE)");
}

std::string KeyFolder(Hive hive, const std::vector<std::string>& parts, const std::string& key) {
    std::string folder = RegistryKey::HiveFolder(hive);
    for (const auto& part : parts)
        folder += "/" + EncodeName(hive, key, part);
    return folder;
}

void CreateKeyFolders(Hive hive, const std::vector<std::string>& parts, const std::string& key,
                      KeyVisibility visibility) {
    std::string folder = RegistryKey::HiveFolder(hive);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        folder += "/" + EncodeName(hive, key, parts[i]);
        // Folders that already exist keep their mode. Only new ones are made, and only the last
        // part gets the requested visibility. Intermediate folders stay open to everyone so that
        // keys below them can still be reached.
        if (!IsFolder(folder))
            MakeFolder(hive, key, folder,
                       i + 1 == parts.size() ? FolderMode(visibility)
                                             : FolderMode(KeyVisibility::Everyone));
    }
}

void NarrowToRootOnly(const std::string& folder) {
    ::chmod(folder.c_str(), FolderMode(KeyVisibility::RootOnly));
    ::chmod((folder + "/" + kValuesFile).c_str(), FileMode(KeyVisibility::RootOnly));
}

KeyVisibility VisibilityOf(const struct stat& st) {
    // Any group or other permission bit counts as Everyone, so 0700 reads as RootOnly and 0755 as
    // Everyone.
    return (st.st_mode & 077) == 0 ? KeyVisibility::RootOnly : KeyVisibility::Everyone;
}

KeyFile LoadKeyFile(Hive hive, const std::string& key, const std::string& folder) {
    std::string fileName = folder + "/" + kValuesFile;
    bool exists = false;
    std::string text = ReadWholeFile(hive, key, fileName, exists);
    // A missing values file in an existing folder is an empty key. A missing folder means the key
    // was deleted after this RegistryKey was opened.
    if (!exists) {
        if (!IsFolder(folder))
            Fail(hive, key, "the key has been deleted");
        return KeyFile(key);
    }
    return KeyFile::Parse(text, key, fileName);
}

} // namespace

RegistryKey::RegistryKey(Hive hive, std::string path, std::string folder, Access access,
                         KeyVisibility visibility)
    : hive_(hive), path_(std::move(path)), folder_(std::move(folder)), access_(access),
      visibility_(visibility) {}

std::string_view RegistryKey::HiveName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKLM" : "HKCU";
}

std::string RegistryKey::HiveFolder(Hive hive) {
    if (hive == Hive::LocalMachine)
        return SystemPath("/etc/vigilor/registry/HKLM");
    const std::string config = UserConfigFolder();
    // An empty config folder falls back to /tmp.
    return (config.empty() ? std::string("/tmp") : config) + "/vigilor/registry";
}

RegistryKey RegistryKey::Open(Hive hive, std::string_view keyPath, Access access, bool create,
                              KeyVisibility visibility) {
    auto parts = SplitKeyPath(hive, keyPath);
    std::string path = CanonicalPath(parts);
    std::string folder = KeyFolder(hive, parts, path);
    if (access == Access::ReadWrite)
        RequireRootForMachineWrites(hive, path);
    // The folder's status tells its visibility too; read again once made.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (!create)
            Fail(hive, path, "the key does not exist");
        if (access == Access::Read)
            RequireRootForMachineWrites(hive, path);
        HiveWriteLock lock(hive, path);
        CreateKeyFolders(hive, parts, path, visibility);
        if (::stat(folder.c_str(), &st) != 0)
            st.st_mode = 0755;
    } else if (access == Access::ReadWrite && visibility == KeyVisibility::RootOnly) {
        NarrowToRootOnly(folder);
    }
    // Reading values only needs the folder to be searchable (X_OK). Writing also needs W_OK
    // because ReplaceFile creates and renames files in it.
    if (::access(folder.c_str(), access == Access::Read ? X_OK : (W_OK | X_OK)) != 0)
        FailErrno(hive, path, "cannot open the key", errno);
    // A RootOnly request wins. Otherwise the folder's own mode decides, so files written later
    // keep the visibility the key already has.
    return RegistryKey(hive, path, folder, access,
                       visibility == KeyVisibility::RootOnly ? visibility : VisibilityOf(st));
}

bool RegistryKey::KeyExists(Hive hive, std::string_view keyPath) {
    auto parts = SplitKeyPath(hive, keyPath);
    std::string path = CanonicalPath(parts);
    return IsFolder(KeyFolder(hive, parts, path));
}

bool RegistryKey::DeleteKey(Hive hive, std::string_view keyPath) {
    auto parts = SplitKeyPath(hive, keyPath);
    std::string path = CanonicalPath(parts);
    // With no parts the folder would be the hive folder itself, which holds the lock file.
    if (parts.empty())
        Fail(hive, path, "the root of a hive cannot be deleted");
    RequireRootForMachineWrites(hive, path);
    std::string folder = KeyFolder(hive, parts, path);
    if (!IsFolder(folder))
        return false;
    // The existence check is made before locking, so a key that is missing returns false without
    // creating the hive folder or the lock file.
    HiveWriteLock lock(hive, path);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        FailErrno(hive, path, "cannot delete the key", error.value());
    return true;
}

std::optional<std::string> RegistryKey::ReadString(std::string_view name) const {
    return StringIn(LoadKeyFile(hive_, path_, folder_), name);
}

std::vector<std::optional<std::string>>
RegistryKey::ReadStrings(const std::vector<std::string>& names) const {
    KeyFile file = LoadKeyFile(hive_, path_, folder_);
    std::vector<std::optional<std::string>> values;
    for (const std::string& name : names)
        values.push_back(StringIn(file, name));
    return values;
}

std::optional<std::string> RegistryKey::StringIn(const KeyFile& file, std::string_view name) const {
    const RegistryValue* value = file.Find(name);
    if (!value)
        return std::nullopt;
    // A value of the other type is an error rather than nullopt, so nullopt always means the name
    // is absent.
    if (value->type != RegistryValue::Type::String)
        Fail(hive_, path_, "the value \"" + std::string(name) + "\" is not a string");
    return value->data;
}

std::optional<std::vector<std::uint8_t>> RegistryKey::ReadBinary(std::string_view name) const {
    KeyFile file = LoadKeyFile(hive_, path_, folder_);
    const RegistryValue* value = file.Find(name);
    if (!value)
        return std::nullopt;
    if (value->type != RegistryValue::Type::Binary)
        Fail(hive_, path_, "the value \"" + std::string(name) + "\" is not binary");
    return std::vector<std::uint8_t>(value->data.begin(), value->data.end());
}

bool RegistryKey::ValueExists(std::string_view name) const {
    return LoadKeyFile(hive_, path_, folder_).Find(name) != nullptr;
}

std::optional<ValueType> RegistryKey::GetValueType(std::string_view name) const {
    KeyFile file = LoadKeyFile(hive_, path_, folder_);
    const RegistryValue* value = file.Find(name);
    return value ? std::optional<ValueType>(value->type) : std::nullopt;
}

std::vector<std::string> RegistryKey::ValueNames() const {
    KeyFile file = LoadKeyFile(hive_, path_, folder_);
    std::vector<std::string> names;
    for (const auto& value : file.Values())
        names.push_back(value.name);
    return names;
}

void RegistryKey::WriteString(std::string_view name, std::string_view value) {
    Modify([&](KeyFile& file) {
        file.Set(name, RegistryValue::Type::String, std::string(value));
        return true;
    });
}

void RegistryKey::WriteBinary(std::string_view name, const std::vector<std::uint8_t>& data) {
    Modify([&](KeyFile& file) {
        file.Set(name, RegistryValue::Type::Binary, std::string(data.begin(), data.end()));
        return true;
    });
}

bool RegistryKey::DeleteValue(std::string_view name) {
    bool removed = false;
    // The change returns whether a value was removed, so deleting a missing name leaves the file
    // unwritten.
    Modify([&](KeyFile& file) { return removed = file.Remove(name); });
    return removed;
}

void RegistryKey::Modify(const std::function<bool(KeyFile&)>& change) {
    if (access_ != Access::ReadWrite)
        Fail(hive_, path_, "the key was opened for reading only");
    RequireRootForMachineWrites(hive_, path_);
    // Loading happens inside the lock, so two writers never both start from the same old file and
    // lose one another's change.
    HiveWriteLock lock(hive_, path_);
    KeyFile file = LoadKeyFile(hive_, path_, folder_);
    // The file is rewritten only when change reports a change. The lock is released on return,
    // after the rename.
    if (change(file))
        ReplaceFile(hive_, path_, folder_ + "/" + kValuesFile, file.Format(),
                    FileMode(visibility_));
}

} // namespace platform

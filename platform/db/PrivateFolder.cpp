/*
 * Opens the folder without following a link and hands it to the caller's effective user and group
 * with mode 0700. It then lists the folder through a second descriptor and gives each regular file
 * in it the same owner with mode 0600. Entries are opened relative to the folder's descriptor, so
 * a name swapped for another folder's path is not followed. Entries that cannot be opened, or are
 * not regular files, are skipped. Failures throw DatabaseError carrying the errno text.
 */
#include "platform/db/PrivateFolder.h"

#include "platform/db/DatabaseError.h"
#include "platform/sysroot/DescriptorIo.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::db {
namespace {

[[noreturn]] void FailOnFolder(const std::string& path, const char* step) {
    throw DatabaseError(ErrorCode::Engine, {},
                        "Database folder \"" + path + "\": " + step + ": " + std::strerror(errno));
}

// Owner and mode of one open file or folder; false when that failed.
bool Restrict(int fd, mode_t mode) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
        ::fchown(fd, ::geteuid(), ::getegid()) != 0)
        return false;
    // The mode is changed only when the permission bits differ, so a file already at the right
    // mode needs no fchmod.
    return (info.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
}

} // namespace

void MakeFolderPrivate(const std::string& folder) {
    platform::Descriptor dir(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.Get() < 0)
        FailOnFolder(folder, "cannot open");
    if (!Restrict(dir.Get(), 0700))
        FailOnFolder(folder, "cannot make it private");
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // passed and dir stays open for openat.
    DIR* entries = ::fdopendir(::dup(dir.Get()));
    if (!entries)
        FailOnFolder(folder, "cannot list");
    while (dirent* entry = ::readdir(entries)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        platform::Descriptor file(::openat(
            dir.Get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!Restrict(file.Get(), 0600)) {
            ::closedir(entries);
            FailOnFolder(folder + "/" + name, "cannot make it private");
        }
    }
    ::closedir(entries);
}

} // namespace platform::db

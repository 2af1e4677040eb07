#pragma once

#include <cstdint>
#include <sys/stat.h>

namespace platform {

// Which file a name led to when it was looked at: a file written anew and
// renamed over the name, or changed in place, has another identity.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t size;
    std::int64_t modified; // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& status);

} // namespace platform

#pragma once

#include "platform/sysroot/FileIdentity.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace platform {

// A file that only root can have written, mapped read-only and shared, so
// what root writes into it later shows: root's, in a folder of root's,
// neither writable by another user. The folder is opened first and the file
// in it, so both checks are of the same folder and file whatever is renamed
// meanwhile. Not populated: a reader faults in only the pages it touches.
class RootsFileMapping {
public:
    // Null with error set when the file cannot be opened or mapped, is no
    // regular file, is empty or larger than limit, or when it or its folder
    // may be written by another user than root.
    static std::unique_ptr<RootsFileMapping> Open(const std::string& fileName, std::size_t limit,
                                                  std::string& error);
    ~RootsFileMapping();
    RootsFileMapping(const RootsFileMapping&) = delete;
    RootsFileMapping& operator=(const RootsFileMapping&) = delete;

    std::span<const std::byte> Bytes() const { return {data_, size_}; }
    // The file mapped, as it was when it was opened.
    const FileIdentity& Identity() const { return identity_; }

private:
    RootsFileMapping(const std::byte* data, std::size_t size, const FileIdentity& identity)
        : data_(data), size_(size), identity_(identity) {}
    const std::byte* data_;
    std::size_t size_;
    FileIdentity identity_;
};

} // namespace platform

#include "platform/sysroot/RootsFileMapping.h"

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace platform {

std::unique_ptr<RootsFileMapping> RootsFileMapping::Open(const std::string& fileName,
                                                         std::size_t limit, std::string& error) {
    std::size_t slash = fileName.rfind('/');
    std::string folderName = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    Descriptor folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus {};
    struct stat status {};
    Descriptor file(folder.Get() < 0
                        ? -1
                        : ::openat(folder.Get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0 || ::fstat(folder.Get(), &folderStatus) != 0 ||
        ::fstat(file.Get(), &status) != 0) {
        error = "cannot open \"" + fileName + "\": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > limit) {
        error = "\"" + fileName + "\" is no file of a fitting size";
        return nullptr;
    }
    if (!WritableByRootOnly(status) || !WritableByRootOnly(folderStatus)) {
        error = "\"" + fileName + "\" or its folder may be written by another user than root";
        return nullptr;
    }
    auto size = static_cast<std::size_t>(status.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.Get(), 0);
    if (data == MAP_FAILED) {
        error = "cannot map \"" + fileName + "\": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<RootsFileMapping>(
        new RootsFileMapping(static_cast<const std::byte*>(data), size, IdentityOf(status)));
}

RootsFileMapping::~RootsFileMapping() {
    ::munmap(const_cast<std::byte*>(data_), size_);
}

} // namespace platform

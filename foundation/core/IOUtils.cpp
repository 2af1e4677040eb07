#include "foundation/core/IOUtils.h"

#include "platform/sysroot/DescriptorIo.h"

#include <cerrno>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace foundation {
namespace {

int OpenOrThrow(const std::string& fileName, int flags, unsigned mode = 0) {
    int fd;
    do
        fd = ::open(fileName.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot open file " + fileName);
    return fd;
}

TDateTime DosDateTime(std::int32_t packed) {
    std::uint32_t bits = static_cast<std::uint32_t>(packed);
    std::uint32_t date = bits >> 16;
    std::uint32_t time = bits & 0xFFFF;
    int year = 1980 + static_cast<int>(date >> 9);
    int month = static_cast<int>((date >> 5) & 0x0F);
    int day = static_cast<int>(date & 0x1F);
    double seconds = (time >> 11) * 3600.0 + ((time >> 5) & 0x3F) * 60.0 + (time & 0x1F) * 2.0;
    return EncodeDate(year, month, day) + seconds / 86400.0;
}

} // namespace

TDateTime FileTimeToDateTimeEx(const timespec& FileTime, std::int32_t FileDate) {
    if (FileTime.tv_sec == 0 && FileTime.tv_nsec == 0)
        return DosDateTime(FileDate);
    return LocalDateTime(FileTime);
}

TDateTime FileDateTime(const std::string& FileName) {
    glob_t found{};
    TDateTime result = 0;
    if (::glob(FileName.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
        struct stat st {};
        if (found.gl_pathc > 0 && ::stat(found.gl_pathv[0], &st) == 0)
            result = FileTimeToDateTimeEx(st.st_mtim, 0);
    }
    ::globfree(&found);
    return result;
}

void AddBackslash(std::string& Path) {
    if (Path.empty() || Path.back() != '/')
        Path += '/';
}

std::string WithBackslash(std::string Path) {
    AddBackslash(Path);
    return Path;
}

bool ReadFileData(const std::string& FileName, void* Buffer, std::size_t Count) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return false;
    // Non-blocking open: a FIFO in the file's place must not hang the reader.
    platform::Descriptor file(OpenOrThrow(FileName, O_RDONLY | O_NONBLOCK));
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::system_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::generic_category(),
                                "Cannot open file " + FileName + ": not a file");
    return platform::ReadFully(file.Get(), Buffer, Count);
}

bool WriteFileData(const std::string& FileName, const void* Buffer, std::size_t Count,
                   unsigned CreateMode) {
    platform::Descriptor file(OpenOrThrow(FileName, O_WRONLY | O_CREAT, CreateMode));
    return platform::WriteFully(file.Get(), Buffer, Count);
}

} // namespace foundation

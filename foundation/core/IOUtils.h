#pragma once

#include "foundation/core/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

// File dates, trailing separators and whole-block file reads and writes.
namespace foundation {

// FileTime (0 = none) as local date-time with milliseconds; when it is 0, the
// packed DOS date-time FileDate (date in the high word, time in the low).
TDateTime FileTimeToDateTimeEx(const timespec& FileTime, std::int32_t FileDate);
// Last-write time of the first file matching FileName (wildcards allowed);
// 0 when none matches.
TDateTime FileDateTime(const std::string& FileName);

// Appends the path separator unless Path already ends with one.
void AddBackslash(std::string& Path);
std::string WithBackslash(std::string Path);

// False when the file does not exist; otherwise reads up to Count bytes from
// its start into Buffer (the rest of Buffer is left as it was) and tells
// whether all Count were read. Throws std::system_error when the file exists
// but cannot be opened or is not a regular file (a folder, a FIFO, a device).
bool ReadFileData(const std::string& FileName, void* Buffer, std::size_t Count);
// Writes Count bytes at the start of the file, creating it (with CreateMode,
// narrowed by the umask) when missing and never truncating it; tells whether
// all were written. Throws std::system_error when it cannot be opened.
bool WriteFileData(const std::string& FileName, const void* Buffer, std::size_t Count,
                   unsigned CreateMode = 0666);

} // namespace foundation

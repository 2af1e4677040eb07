#pragma once

#include <string>

// Which names a server may give the files it sends. A download is saved in
// the update folder under a plain name; an archive entry stays below the
// folder it is unpacked into.
namespace foundation {

// Suffix of a download in progress; renamed to its name once verified.
inline constexpr const char* kPartialSuffix = ".part";

// True for a plain file name: not empty, no "/" or "\", not "." or "..",
// not a signature or a partial download, and none of the run's own files
// ("update.lst", "update.log", "update.snd", "update.man").
bool IsPlainFileName(const std::string& name);

// The document part of an address: its last path step, without query and
// fragment ("" for an address that ends with "/").
std::string DocumentOfUrl(const std::string& url);

// True when an archive entry's stored name (with "\" read as "/") is
// relative and has no ".." step. Folder entries end with "/".
bool IsSafeEntryName(const std::string& entry);

} // namespace foundation

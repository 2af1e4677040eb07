#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Unpacking of a downloaded archive that can only add files below its
// destination: entries with an absolute name or a ".." step and symbolic
// links are refused before anything is written, the entry count and the
// unpacked bytes are bounded, and every unpacked file must verify against
// the signature the archive carries beside it (entry name + ".sig").
// Either every file is unpacked and verified, or whatever was written is
// removed again.
namespace foundation {

struct UnzipLimits {
    int maxEntries = 10000;
    std::int64_t maxBytes = 0;
};

struct UnzipResult {
    bool ok = false;
    std::string error; // why, naming the entry
    // Full paths of the unpacked files in entry order, signatures left out.
    std::vector<std::string> files;
    std::int64_t bytes = 0;
};

UnzipResult SafeUnzip(const std::string& archive, const std::string& destination,
                      const std::string& password, const std::string& publicKeyHex,
                      const UnzipLimits& limits);

} // namespace foundation

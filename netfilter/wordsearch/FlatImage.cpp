/*
 * Writes, checksums and reads flat images of tables. ImageWriter appends arrays to 64-bit words
 * behind a zeroed prefix slot, then FinishWithRoot fills the prefix in and hands the words out as
 * in-memory bytes; MapImageFile hands out a mapped file's bytes instead. ImageReader::Open checks
 * the prefix of either, and Get records each array it hands out so that Tiled can compare them
 * with the writer's layout.
 */
#include "netfilter/wordsearch/FlatImage.h"

#include "platform/sysroot/RootsFileMapping.h"

#include <algorithm>

namespace netfilter {

namespace {
// The checksum field starts at byte 24 of the prefix (8 magic, 4 version, 4 root size, 8 size), so
// ImageChecksum counts word 3 as zero.
constexpr std::size_t kChecksumField = offsetof(ImagePrefix, checksum);

// Holding the bytes as 64-bit words keeps their start 8-byte aligned, as ImageReader::Open
// requires.
class OwnedBytes : public ImageBytes {
public:
    OwnedBytes(std::vector<std::uint64_t> words, std::size_t size)
        : words_(std::move(words)), size_(size) {}
    std::span<const std::byte> Bytes() const override {
        return {reinterpret_cast<const std::byte*>(words_.data()), size_};
    }

private:
    std::vector<std::uint64_t> words_;
    std::size_t size_;
};

class MappedBytes : public ImageBytes {
public:
    explicit MappedBytes(std::unique_ptr<platform::RootsFileMapping> file)
        : file_(std::move(file)) {}
    std::span<const std::byte> Bytes() const override { return file_->Bytes(); }
    bool WrittenByRootOnly() const override { return true; }
    std::optional<platform::FileIdentity> File() const override { return file_->Identity(); }

private:
    std::unique_ptr<platform::RootsFileMapping> file_;
};

// Up to 8 bytes from at, the rest of the word zero: at 8 in a 13-byte span it copies 5. at must
// lie below the span's size.
std::uint64_t Word(std::span<const std::byte> bytes, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
    return word;
}
} // namespace

std::shared_ptr<const ImageBytes> OwnedImage(std::vector<std::uint64_t> words, std::size_t size) {
    return std::make_shared<OwnedBytes>(std::move(words), size);
}

std::shared_ptr<const ImageBytes> MapImageFile(const std::string& fileName, std::size_t limit,
                                               std::string& error) {
    auto file = platform::RootsFileMapping::Open(fileName, limit, error);
    return file ? std::make_shared<MappedBytes>(std::move(file)) : nullptr;
}

// Two sums of 64-bit words in four lanes (words i, i + 4, ...): the second,
// a sum of the running first, also sees the order of the words. The lanes
// keep the processor's adders busy; the whole image is read once per program.
std::uint64_t ImageChecksum(std::span<const std::byte> bytes) {
    constexpr std::size_t kLanes = 4;
    std::uint64_t sum[kLanes] = {};
    std::uint64_t sumOfSums[kLanes] = {};
    auto add = [&](std::size_t lane, std::uint64_t word) {
        sum[lane] += word;
        sumOfSums[lane] += sum[lane];
    };
    const std::size_t words = bytes.size() / 8;
    std::size_t i = 0;
    // Four words per pass, word i into lane i % 4; the checksum field's word is added as 0.
    for (; i + kLanes <= words; i += kLanes) {
        std::uint64_t block[kLanes];
        std::memcpy(block, bytes.data() + i * 8, sizeof(block));
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            add(lane, i + lane == kChecksumField / 8 ? 0 : block[lane]);
        }
    }
    for (; i < words; ++i) {
        add(i % kLanes, i == kChecksumField / 8 ? 0 : Word(bytes, i * 8));
    }
    // A last partial word, zero-padded by Word, goes into the next lane in turn.
    if (words * 8 < bytes.size()) {
        add(words % kLanes, Word(bytes, words * 8));
    }
    std::uint64_t checksum = 0;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        checksum = (checksum ^ sum[lane] ^ (sumOfSums[lane] * 0x9E3779B97F4A7C15ull)) *
                   0xFF51AFD7ED558CCDull;
    }
    return checksum;
}

ImageWriter::ImageWriter() : words_(sizeof(ImagePrefix) / 8, 0), size_(sizeof(ImagePrefix)) {}

// Each array starts at the current size, always a multiple of 8, and the buffer grows by its bytes
// rounded up and zero-filled: 3 records of 12 bytes at 40 give the ref {40, 3} and a size of 80.
ArrayRef ImageWriter::AppendBytes(const void* data, std::size_t bytes, std::size_t count) {
    ArrayRef ref{size_, count};
    words_.resize(words_.size() + (bytes + 7) / 8, 0);
    if (bytes > 0) {
        std::memcpy(reinterpret_cast<std::byte*>(words_.data()) + size_, data, bytes);
    }
    size_ = words_.size() * 8;
    return ref;
}

// The prefix goes in before the checksum so the checksum covers magic, sizes and root offset. Only
// the magic's 8 characters are copied, not its terminator. The words move into the image, so a
// writer finishes once.
std::shared_ptr<const ImageBytes> ImageWriter::FinishWithRoot(const char (&magic)[9],
                                                              std::uint32_t version,
                                                              std::uint64_t rootOffset,
                                                              std::uint32_t rootSize) {
    ImagePrefix prefix{};
    std::memcpy(prefix.magic.data(), magic, prefix.magic.size());
    prefix.version = version;
    prefix.rootSize = rootSize;
    prefix.size = size_;
    prefix.rootOffset = rootOffset;
    std::memcpy(words_.data(), &prefix, sizeof(prefix));
    auto* bytes = reinterpret_cast<const std::byte*>(words_.data());
    prefix.checksum = ImageChecksum({bytes, size_});
    std::memcpy(words_.data(), &prefix, sizeof(prefix));
    return OwnedImage(std::move(words_), size_);
}

// Unaligned bytes are refused because Get hands out typed spans in place. bytes_ is set before the
// checks since Holds reads its size, and cleared again when any check fails.
bool ImageReader::Open(std::span<const std::byte> bytes, const char (&magic)[9],
                       std::uint32_t version, std::size_t rootSize, Check check) {
    ImagePrefix prefix{};
    if (bytes.size() < sizeof(prefix) || reinterpret_cast<std::uintptr_t>(bytes.data()) % 8 != 0) {
        return false;
    }
    std::memcpy(&prefix, bytes.data(), sizeof(prefix));
    bytes_ = bytes;
    if (std::memcmp(prefix.magic.data(), magic, prefix.magic.size()) != 0 ||
        prefix.version != version || prefix.size != bytes.size() || prefix.rootSize != rootSize ||
        prefix.rootOffset % 8 != 0 || !Holds(prefix.rootOffset, 1, rootSize) ||
        (check == Check::Whole && prefix.checksum != ImageChecksum(bytes))) {
        bytes_ = {};
        return false;
    }
    rootOffset_ = prefix.rootOffset;
    rootSize_ = prefix.rootSize;
    return true;
}

// Each taken array must start where the one before ended, padded to 8, the first right after the
// prefix: 36 bytes at 40 must be followed by an array at 80. An array taken twice fails, as its
// second copy starts before that end.
bool ImageReader::Tiled() const {
    auto padded = [](std::uint64_t end) { return (end + 7) / 8 * 8; };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> arrays = taken_;
    std::sort(arrays.begin(), arrays.end());
    std::uint64_t next = sizeof(ImagePrefix);
    for (const auto& [offset, bytes] : arrays) {
        if (offset != next) {
            return false;
        }
        next = padded(offset + bytes);
    }
    return next == rootOffset_ && padded(rootOffset_ + rootSize_) == bytes_.size();
}

// Dividing the room left by itemSize, rather than multiplying count, keeps a huge count from
// overflowing: 100 bytes, offset 40 and 12-byte items allow 5.
bool ImageReader::Holds(std::uint64_t offset, std::uint64_t count, std::size_t itemSize) const {
    std::uint64_t size = bytes_.size();
    return offset <= size && count <= (size - offset) / itemSize;
}

} // namespace netfilter

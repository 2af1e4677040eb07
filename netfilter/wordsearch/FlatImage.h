#pragma once

#include "platform/sysroot/FileIdentity.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A flat, position-independent image of tables: arrays of plain records
// placed one after another at 8-byte boundaries, named by their offset and
// count, behind a fixed prefix (magic, version, size, checksum, where the root
// record lies). One program writes the image; others use it in place,
// mapped read-only, after ImageReader has checked the prefix and every array
// they take lies inside the image.
//
// An image of unknown origin is checked whole (the checksum, and every index
// its user follows). A file that only root can have written is checked only
// where it is placed: its user checks each index where a search follows it,
// so a process reads only the pages its searches touch.
namespace netfilter {

struct ArrayRef {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

struct ImagePrefix {
    std::array<char, 8> magic;
    std::uint32_t version;
    std::uint32_t rootSize;
    std::uint64_t size;     // of the whole image
    std::uint64_t checksum; // ImageChecksum of the whole image, this field counted as 0
    std::uint64_t rootOffset;
};
static_assert(sizeof(ImagePrefix) == 40);

// The image's bytes: built in memory or mapped from a file. Either way they
// start at an 8-byte boundary and never change.
class ImageBytes {
public:
    virtual ~ImageBytes() = default;
    virtual std::span<const std::byte> Bytes() const = 0;
    // A file that root owns in a folder root owns, neither writable by
    // anyone else: no other user can have written or replaced it.
    virtual bool WrittenByRootOnly() const { return false; }
    // The file the bytes were mapped from, as it was then; none for bytes in memory.
    virtual std::optional<platform::FileIdentity> File() const { return std::nullopt; }
};

// Bytes held in memory.
std::shared_ptr<const ImageBytes> OwnedImage(std::vector<std::uint64_t> words, std::size_t size);

// The file mapped read-only; null with error set when it cannot be opened or
// mapped, is no regular file, is empty or is larger than limit, or when it or
// its folder may be written by another user than root (see WrittenByRootOnly).
std::shared_ptr<const ImageBytes> MapImageFile(const std::string& fileName, std::size_t limit,
                                               std::string& error);

// A checksum of every byte, two running sums over 8-byte words (the last one
// padded with zeros), the field `checksum` of the prefix counted as 0.
std::uint64_t ImageChecksum(std::span<const std::byte> bytes);

class ImageWriter {
public:
    ImageWriter();

    template <typename T> ArrayRef Append(std::span<const T> items) {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
        return AppendBytes(items.data(), items.size_bytes(), items.size());
    }
    template <typename T> ArrayRef Append(const std::vector<T>& items) {
        return Append(std::span<const T>(items));
    }

    // Places the root record last and fills in the prefix.
    template <typename T>
    std::shared_ptr<const ImageBytes> Finish(const char (&magic)[9], std::uint32_t version,
                                             const T& root) {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
        ArrayRef at = AppendBytes(&root, sizeof(T), 1);
        return FinishWithRoot(magic, version, at.offset, sizeof(T));
    }

private:
    ArrayRef AppendBytes(const void* data, std::size_t bytes, std::size_t count);
    std::shared_ptr<const ImageBytes> FinishWithRoot(const char (&magic)[9], std::uint32_t version,
                                                     std::uint64_t rootOffset,
                                                     std::uint32_t rootSize);

    std::vector<std::uint64_t> words_;
    std::size_t size_ = 0;
};

// Reads an image whose prefix was checked: every array handed out lies
// inside it.
class ImageReader {
public:
    enum class Check { Whole, Placement };
    // False when the image is shorter than its prefix, has another magic or
    // version, a size other than its length, a root record of another size or
    // outside it, or (Whole) a wrong checksum.
    bool Open(std::span<const std::byte> bytes, const char (&magic)[9], std::uint32_t version,
              std::size_t rootSize, Check check = Check::Whole);

    template <typename T> T Root() const {
        T root;
        std::memcpy(&root, bytes_.data() + rootOffset_, sizeof(T));
        return root;
    }

    // The array at ref; false when it does not lie inside the image, is not
    // aligned for T, or (expected given) has another count.
    template <typename T>
    bool Get(const ArrayRef& ref, std::span<const T>& items,
             std::uint64_t expected = kAnyCount) const {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
        if ((expected != kAnyCount && ref.count != expected) ||
            !Holds(ref.offset, ref.count, sizeof(T)) || ref.offset % alignof(T) != 0) {
            return false;
        }
        items = std::span<const T>(reinterpret_cast<const T*>(bytes_.data() + ref.offset),
                                   static_cast<std::size_t>(ref.count));
        taken_.push_back({ref.offset, ref.count * sizeof(T)});
        return true;
    }

    // The arrays taken so far lie one after another as ImageWriter places
    // them, from behind the prefix up to the root record, which ends the
    // image: no array was taken from a place or with a count that the writer
    // did not give it, short of a damage that moves two of them alike.
    bool Tiled() const;

    static constexpr std::uint64_t kAnyCount = ~std::uint64_t{0};

private:
    bool Holds(std::uint64_t offset, std::uint64_t count, std::size_t itemSize) const;

    std::span<const std::byte> bytes_;
    std::uint64_t rootOffset_ = 0;
    std::uint32_t rootSize_ = 0;
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> taken_; // offset, bytes
};

} // namespace netfilter

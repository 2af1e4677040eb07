/*
 * Decodes gzip, deflate, Brotli and Zstandard bodies as a stream, through libraries opened with
 * dlopen the first time a coding is asked for. Each library's entry points are resolved once into
 * a function-local static table, and MakeContentDecoder builds a decoder only when its table
 * resolved every entry, so the decoders call through the table without null checks. A caller
 * passes the coded bytes it holds to Decode, which appends output in 16 KiB pieces until outLimit
 * is reached or the input runs dry. The caller then drops the consumed bytes and passes the rest
 * again with the next read.
 */
#include "netfilter/http/ContentDecoder.h"

#include "netfilter/wordsearch/AnsiText.h"

#include <brotli/decode.h>
#include <dlfcn.h>
#include <zlib.h>
#include <zstd.h>

namespace netfilter {

namespace {
// Output is produced into a stack buffer of this size per step, and the limit is checked only
// before a step, so out can pass outLimit by up to one piece: with outLimit 20000 and out empty,
// two steps can leave 32768 bytes.
constexpr std::size_t kPiece = 16 * 1024;

// The decoding libraries are loaded at the first page that needs them: most
// programs never see a compressed page, and every program pays for what the
// filter loads with it.
template <typename Function> void Resolve(void* library, const char* name, Function& function) {
    // A library that failed to open leaves every pointer null, which makes the matching Loaded()
    // false.
    function = library ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
}

void* OpenLibrary(const char* name) {
    // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols out
    // of the global namespace; the handle stays open while the cached pointers into it are used.
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

struct ZlibCalls {
    decltype(&::inflateInit2_) init = nullptr;
    decltype(&::inflate) step = nullptr;
    decltype(&::inflateReset) reset = nullptr;
    decltype(&::inflateEnd) end = nullptr;
    // MakeContentDecoder checks this before it builds a ZlibDecoder.
    bool Loaded() const { return init && step && reset && end; }
};

const ZlibCalls& Zlib() {
    // The static is initialised once, so a library missing at the first call is not looked for
    // again.
    static const ZlibCalls calls = [] {
        ZlibCalls loaded;
        void* library = OpenLibrary("libz.so.1");
        Resolve(library, "inflateInit2_", loaded.init);
        Resolve(library, "inflate", loaded.step);
        Resolve(library, "inflateReset", loaded.reset);
        Resolve(library, "inflateEnd", loaded.end);
        return loaded;
    }();
    return calls;
}

struct BrotliCalls {
    decltype(&BrotliDecoderCreateInstance) create = nullptr;
    decltype(&BrotliDecoderDecompressStream) decompress = nullptr;
    decltype(&BrotliDecoderDestroyInstance) destroy = nullptr;
    bool Loaded() const { return create && decompress && destroy; }
};

const BrotliCalls& Brotli() {
    static const BrotliCalls calls = [] {
        BrotliCalls loaded;
        void* library = OpenLibrary("libbrotlidec.so.1");
        Resolve(library, "BrotliDecoderCreateInstance", loaded.create);
        Resolve(library, "BrotliDecoderDecompressStream", loaded.decompress);
        Resolve(library, "BrotliDecoderDestroyInstance", loaded.destroy);
        return loaded;
    }();
    return calls;
}

struct ZstdCalls {
    decltype(&ZSTD_createDStream) create = nullptr;
    decltype(&ZSTD_decompressStream) decompress = nullptr;
    decltype(&ZSTD_freeDStream) release = nullptr;
    // ZSTD_decompressStream returns error codes as sizes, so a decoder cannot tell a failure
    // without this call.
    decltype(&ZSTD_isError) isError = nullptr;
    bool Loaded() const { return create && decompress && release && isError; }
};

const ZstdCalls& Zstd() {
    static const ZstdCalls calls = [] {
        ZstdCalls loaded;
        void* library = OpenLibrary("libzstd.so.1");
        Resolve(library, "ZSTD_createDStream", loaded.create);
        Resolve(library, "ZSTD_decompressStream", loaded.decompress);
        Resolve(library, "ZSTD_freeDStream", loaded.release);
        Resolve(library, "ZSTD_isError", loaded.isError);
        return loaded;
    }();
    return calls;
}

// Only blanks and tabs are trimmed.
std::string_view WithoutSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// gzip (with its members one after another) and deflate, which servers send
// with the zlib wrapper or, against the standard, without it.
class ZlibDecoder final : public ContentDecoder {
public:
    explicit ZlibDecoder(bool gzip) : gzip_(gzip) {}
    ~ZlibDecoder() override {
        if (started_)
            Zlib().end(&stream_);
    }

    std::size_t Decode(std::string_view input, std::string& out, std::size_t outLimit,
                       bool& valid) override {
        valid = true;
        // Once the data has ended, the rest of the input is reported as consumed so that the
        // caller discards it.
        if (ended_)
            return input.size(); // bytes behind the end of the data are not content
        // Deflate needs two bytes to tell its wrapper: with fewer it consumes nothing and valid
        // stays true, so the caller keeps the bytes and calls again when more arrive.
        if (!started_ && !Start(input, valid))
            return 0;
        // zlib's next_in is not const, but inflate only reads through it.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        char piece[kPiece];
        while (out.size() < outLimit) {
            stream_.next_out = reinterpret_cast<Bytef*>(piece);
            stream_.avail_out = sizeof piece;
            int rc = Zlib().step(&stream_, Z_NO_FLUSH);
            out.append(piece, sizeof piece - stream_.avail_out);
            // Output room left over with all input taken: nothing more is due.
            bool drained = stream_.avail_out > 0 && stream_.avail_in == 0;
            if (rc == Z_STREAM_END) {
                // A gzip body may hold several members one after another; the reset starts the
                // next one and leaves the unread input in place for the next pass of the loop.
                if (!gzip_ || Zlib().reset(&stream_) != Z_OK) {
                    ended_ = true;
                    return input.size();
                }
            } else if (rc == Z_BUF_ERROR || (rc == Z_OK && drained)) {
                break;
            } else if (rc != Z_OK) {
                valid = false;
                break;
            }
        }
        // The count consumed is the input minus what zlib left unread.
        return input.size() - stream_.avail_in;
    }

private:
    // deflate with the zlib wrapper starts with a header whose two bytes are a
    // multiple of 31 and name the method 8.
    bool Start(std::string_view input, bool& valid) {
        // zlib reads 15 + 16 as a 32 KiB window with a gzip wrapper, 15 as a zlib wrapper and -15
        // as raw deflate.
        int windowBits = 15 + 16;
        if (!gzip_) {
            if (input.size() < 2)
                return false;
            auto first = static_cast<unsigned char>(input[0]);
            auto second = static_cast<unsigned char>(input[1]);
            // The common header 0x78 0x9C has method 8 in its low nibble, and 0x78 * 256 + 0x9C =
            // 30876 = 31 * 996, so it counts as wrapped.
            bool wrapped = (first & 0x0F) == 8 && (first * 256 + second) % 31 == 0;
            windowBits = wrapped ? 15 : -15;
        }
        // The version and size are what zlib's inflateInit2 macro passes itself; the pointer has
        // to be to inflateInit2_, the function behind that macro.
        if (Zlib().init(&stream_, windowBits, ZLIB_VERSION, static_cast<int>(sizeof stream_)) !=
            Z_OK) {
            valid = false;
            return false;
        }
        started_ = true;
        return true;
    }

    bool gzip_;
    bool started_ = false;
    bool ended_ = false;
    z_stream stream_{};
};

class BrotliDecoder final : public ContentDecoder {
public:
    // Null allocators select the library's default allocation; a failed create leaves state_ null,
    // which Decode reports as invalid.
    BrotliDecoder() : state_(Brotli().create(nullptr, nullptr, nullptr)) {}
    ~BrotliDecoder() override {
        if (state_)
            Brotli().destroy(state_);
    }

    std::size_t Decode(std::string_view input, std::string& out, std::size_t outLimit,
                       bool& valid) override {
        valid = state_ != nullptr;
        if (!valid)
            return 0;
        std::size_t availableIn = input.size();
        auto nextIn = reinterpret_cast<const std::uint8_t*>(input.data());
        std::uint8_t piece[kPiece];
        while (out.size() < outLimit) {
            std::size_t availableOut = sizeof piece;
            std::uint8_t* nextOut = piece;
            BrotliDecoderResult rc = Brotli().decompress(state_, &availableIn, &nextIn,
                                                         &availableOut, &nextOut, nullptr);
            out.append(reinterpret_cast<const char*>(piece), sizeof piece - availableOut);
            if (rc == BROTLI_DECODER_RESULT_ERROR) {
                valid = false;
                break;
            }
            // The stream ended: any bytes behind it are reported as consumed, so they are dropped.
            if (rc == BROTLI_DECODER_RESULT_SUCCESS)
                return input.size();
            // When more output is needed, the loop goes on with a fresh piece.
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
                break;
        }
        return input.size() - availableIn;
    }

private:
    BrotliDecoderState* state_;
};

class ZstdDecoder final : public ContentDecoder {
public:
    ZstdDecoder() : stream_(Zstd().create()) {}
    ~ZstdDecoder() override { Zstd().release(stream_); }

    std::size_t Decode(std::string_view input, std::string& out, std::size_t outLimit,
                       bool& valid) override {
        valid = stream_ != nullptr;
        if (!valid)
            return 0;
        // in.pos counts the input the library has consumed and is returned as the result.
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        char piece[kPiece];
        while (out.size() < outLimit) {
            ZSTD_outBuffer into{piece, sizeof piece, 0};
            std::size_t rc = Zstd().decompress(stream_, &into, &in);
            out.append(piece, into.pos);
            if (Zstd().isError(rc)) {
                valid = false;
                break;
            }
            // All input taken and the output not full: nothing more until more comes.
            if (in.pos == in.size && into.pos < into.size)
                break;
        }
        return in.pos;
    }

private:
    ZSTD_DStream* stream_;
};
} // namespace

TContentCoding ContentCodingOf(std::string_view contentEncoding) {
    // A list such as "gzip, br" matches no name and yields Unknown.
    std::string coding = AnsiLowerCase(WithoutSpacesAndTabs(contentEncoding));
    if (coding.empty() || coding == "identity")
        return TContentCoding::Identity;
    if (coding == "gzip" || coding == "x-gzip")
        return TContentCoding::Gzip;
    if (coding == "deflate")
        return TContentCoding::Deflate;
    if (coding == "br")
        return TContentCoding::Brotli;
    if (coding == "zstd")
        return TContentCoding::Zstd;
    return TContentCoding::Unknown;
}

std::unique_ptr<ContentDecoder> MakeContentDecoder(TContentCoding coding) {
    switch (coding) {
    case TContentCoding::Gzip:
    case TContentCoding::Deflate:
        // One class serves both codings; the flag chooses the gzip wrapper.
        return Zlib().Loaded() ? std::make_unique<ZlibDecoder>(coding == TContentCoding::Gzip)
                               : nullptr;
    case TContentCoding::Brotli:
        return Brotli().Loaded() ? std::make_unique<BrotliDecoder>() : nullptr;
    case TContentCoding::Zstd:
        return Zstd().Loaded() ? std::make_unique<ZstdDecoder>() : nullptr;
    default:
        return nullptr;
    }
}

} // namespace netfilter

#include "netfilter/ContentDecoder.h"

#include "netfilter/AnsiText.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

namespace netfilter {

namespace {
constexpr std::size_t kPiece = 16 * 1024;

std::string_view Trimmed(std::string_view text) {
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
            inflateEnd(&stream_);
    }

    std::size_t Decode(std::string_view input, std::string& out, std::size_t outLimit,
                       bool& valid) override {
        valid = true;
        if (ended_)
            return input.size(); // bytes behind the end of the data are not content
        if (!started_ && !Start(input, valid))
            return 0;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        char piece[kPiece];
        while (out.size() < outLimit) {
            stream_.next_out = reinterpret_cast<Bytef*>(piece);
            stream_.avail_out = sizeof piece;
            int rc = inflate(&stream_, Z_NO_FLUSH);
            out.append(piece, sizeof piece - stream_.avail_out);
            // Output room left over with all input taken: nothing more is due.
            bool drained = stream_.avail_out > 0 && stream_.avail_in == 0;
            if (rc == Z_STREAM_END) {
                if (!gzip_ || inflateReset(&stream_) != Z_OK) {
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
        return input.size() - stream_.avail_in;
    }

private:
    // deflate with the zlib wrapper starts with a header whose two bytes are a
    // multiple of 31 and name the method 8.
    bool Start(std::string_view input, bool& valid) {
        int windowBits = 15 + 16;
        if (!gzip_) {
            if (input.size() < 2)
                return false;
            auto first = static_cast<unsigned char>(input[0]);
            auto second = static_cast<unsigned char>(input[1]);
            bool wrapped = (first & 0x0F) == 8 && (first * 256 + second) % 31 == 0;
            windowBits = wrapped ? 15 : -15;
        }
        if (inflateInit2(&stream_, windowBits) != Z_OK) {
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
    BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliDecoder() override {
        if (state_)
            BrotliDecoderDestroyInstance(state_);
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
            BrotliDecoderResult rc = BrotliDecoderDecompressStream(
                state_, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
            out.append(reinterpret_cast<const char*>(piece), sizeof piece - availableOut);
            if (rc == BROTLI_DECODER_RESULT_ERROR) {
                valid = false;
                break;
            }
            if (rc == BROTLI_DECODER_RESULT_SUCCESS)
                return input.size();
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
    ZstdDecoder() : stream_(ZSTD_createDStream()) {}
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

    std::size_t Decode(std::string_view input, std::string& out, std::size_t outLimit,
                       bool& valid) override {
        valid = stream_ != nullptr;
        if (!valid)
            return 0;
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        char piece[kPiece];
        while (out.size() < outLimit) {
            ZSTD_outBuffer into{piece, sizeof piece, 0};
            std::size_t rc = ZSTD_decompressStream(stream_, &into, &in);
            out.append(piece, into.pos);
            if (ZSTD_isError(rc)) {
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
    std::string coding = AnsiLowerCase(Trimmed(contentEncoding));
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
        return std::make_unique<ZlibDecoder>(coding == TContentCoding::Gzip);
    case TContentCoding::Brotli:
        return std::make_unique<BrotliDecoder>();
    case TContentCoding::Zstd:
        return std::make_unique<ZstdDecoder>();
    default:
        return nullptr;
    }
}

} // namespace netfilter

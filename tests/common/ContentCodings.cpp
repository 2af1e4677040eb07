#include "tests/common/ContentCodings.h"

#include <brotli/encode.h>
#include <cstdio>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

namespace testing_support {

namespace {
std::string Deflate(std::string_view body, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, body.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}
} // namespace

std::string Encode(std::string_view coding, std::string_view body) {
    if (coding == "gzip")
        return Deflate(body, 15 + 16);
    if (coding == "deflate")
        return Deflate(body, 15);
    if (coding == "deflate-raw")
        return Deflate(body, -15);
    if (coding == "br") {
        std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 64, '\0');
        std::size_t size = out.size();
        if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                   BROTLI_DEFAULT_MODE, body.size(),
                                   reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                                   reinterpret_cast<std::uint8_t*>(out.data())))
            throw std::runtime_error("brotli");
        out.resize(size);
        return out;
    }
    if (coding == "zstd") {
        std::string out(ZSTD_compressBound(body.size()), '\0');
        std::size_t size = ZSTD_compress(out.data(), out.size(), body.data(), body.size(), 3);
        if (ZSTD_isError(size))
            throw std::runtime_error("zstd");
        out.resize(size);
        return out;
    }
    throw std::invalid_argument("unknown coding");
}

std::string Chunked(std::string_view body, std::size_t chunkSize) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        std::string_view chunk = body.substr(at, chunkSize);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        out.append(size).append(chunk).append("\r\n");
    }
    return out + "0\r\n\r\n";
}

} // namespace testing_support

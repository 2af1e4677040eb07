#pragma once

#include <string>
#include <string_view>

// Bodies as a server sends them with Content-Encoding, and HTTP framings, for
// tests of the filter's response reader.
namespace testing_support {

// "gzip", "deflate" (with the zlib wrapper), "deflate-raw" (without it, as some
// servers send it), "br" or "zstd".
std::string Encode(std::string_view coding, std::string_view body);

// The body in chunks of at most chunkSize bytes, then the last chunk.
std::string Chunked(std::string_view body, std::size_t chunkSize);

} // namespace testing_support

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The content codings a server may put on a page (Content-Encoding), decoded
// as a stream so that the page can be scanned as text.
namespace netfilter {

enum class TContentCoding { Identity, Gzip, Deflate, Brotli, Zstd, Unknown };

// The coding a Content-Encoding value names ("x-gzip" is gzip; an empty value
// or "identity" is none; more than one coding is Unknown).
TContentCoding ContentCodingOf(std::string_view contentEncoding);

class ContentDecoder {
public:
    virtual ~ContentDecoder() = default;
    // Decodes from input while out holds fewer than outLimit bytes, appending
    // to out; returns the input bytes consumed. False in `valid` when the data
    // is not of its coding.
    virtual std::size_t Decode(std::string_view input, std::string& out, std::size_t outLimit,
                               bool& valid) = 0;
};

// A decoder for Gzip, Deflate, Brotli or Zstd; null for the others, and when
// the system's library for the coding cannot be loaded.
std::unique_ptr<ContentDecoder> MakeContentDecoder(TContentCoding coding);

} // namespace netfilter

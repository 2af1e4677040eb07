/*
 * Round-trips a generated page through each content coding and checks that the decoder returns it
 * whatever the sizes of the input pieces and of the output room. DecodeInPieces behaves like the
 * response reader: unconsumed bytes stay in pending and are fed again in front of the next piece,
 * and output that filled the room is drained with further calls. Other tests cover corrupted
 * input, back-to-back gzip members and the mapping from header names to codings.
 */
#include "netfilter/http/ContentDecoder.h"

#include "tests/common/ContentCodings.h"

#include <gtest/gtest.h>

// The decoders of compressed pages, fed as the network feeds them.
namespace netfilter {
namespace {

using ::testing_support::Encode;

std::string Body() {
    std::string body;
    // Each line carries the next number of a multiply-add sequence, so the 4000 lines differ from
    // one another.
    for (std::uint32_t i = 0, n = 7; i < 4000; ++i, n = n * 69069u + 1u)
        body += "<p>linia " + std::to_string(n) + "</p>\n";
    return body;
}

TContentCoding CodingOfName(const std::string& name) {
    // The raw stream has no header name of its own, so it is decoded with the deflate coding,
    // which must therefore accept it as well.
    return ContentCodingOf(name == "deflate-raw" ? "deflate" : name);
}

// Feeds `coded` in pieces of `piece` bytes, asking for at most `limit` bytes
// of output at a time as the response reader does, and keeps what is not
// taken for the next call.
std::string DecodeInPieces(const std::string& name, const std::string& coded, std::size_t piece,
                           std::size_t limit, bool& valid) {
    auto decoder = MakeContentDecoder(CodingOfName(name));
    std::string out;
    std::string pending;
    valid = true;
    for (std::size_t at = 0; valid && (at < coded.size() || !pending.empty());) {
        if (at < coded.size()) {
            pending += coded.substr(at, piece);
            at += piece;
        }
        std::string part;
        std::size_t used = decoder->Decode(pending, part, limit, valid);
        pending.erase(0, used);
        out += part;
        // A part that filled the whole room means more may be buffered, so calls repeat until a
        // shorter part comes back.
        while (valid && part.size() >= limit) { // more is waiting inside the decoder
            part.clear();
            pending.erase(0, decoder->Decode(pending, part, limit, valid));
            out += part;
        }
        // Once all input has been fed, a call that takes no bytes can make no further progress,
        // and stopping here keeps the loop from spinning.
        if (used == 0 && at >= coded.size())
            break;
    }
    return out;
}

class Decoders : public testing::TestWithParam<const char*> {};

TEST_P(Decoders, GiveTheBodyWhateverTheReadsAndTheRoomForOutput) {
    std::string body = Body();
    std::string coded = Encode(GetParam(), body);
    // Whole input with unlimited room, one byte at a time, 700-byte pieces with 1000 bytes of
    // room, and whole input with only 100 bytes of room.
    for (auto [piece, limit] : {std::pair<std::size_t, std::size_t>{coded.size(), 1u << 30},
                                {1, 1u << 30},
                                {700, 1000},
                                {coded.size(), 100}}) {
        bool valid = false;
        EXPECT_EQ(DecodeInPieces(GetParam(), coded, piece, limit, valid), body)
            << "pieces of " << piece << ", room " << limit;
        EXPECT_TRUE(valid);
    }
}

TEST_P(Decoders, ReportDataThatIsNotOfTheirCoding) {
    std::string coded = Encode(GetParam(), Body());
    // Flipping bits in every 97th byte from offset 10 spoils the data all through, so each coding
    // must report it before the end.
    for (std::size_t at = 10; at < coded.size(); at += 97)
        coded[at] = static_cast<char>(coded[at] ^ 0x5A);
    bool valid = true;
    DecodeInPieces(GetParam(), coded, 512, 1u << 30, valid);
    EXPECT_FALSE(valid);
}

INSTANTIATE_TEST_SUITE_P(Codings, Decoders,
                         testing::Values("gzip", "deflate", "deflate-raw", "br", "zstd"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names may hold only letters, digits and underscores, so the
                             // hyphenated name is replaced.
                             return name == "deflate-raw" ? std::string("deflateRaw") : name;
                         });

TEST(ContentDecoder, GzipMembersOneAfterAnotherAreOneBody) {
    // The second complete gzip stream follows the first directly and must be decoded into the same
    // body.
    std::string coded = Encode("gzip", "<p>jeden</p>\n") + Encode("gzip", "<p>dwa</p>\n");
    bool valid = false;
    EXPECT_EQ(DecodeInPieces("gzip", coded, coded.size(), 1u << 30, valid),
              "<p>jeden</p>\n<p>dwa</p>\n");
    EXPECT_TRUE(valid);
}

TEST(ContentDecoder, CodingNames) {
    const std::pair<const char*, TContentCoding> cases[] = {
        {"", TContentCoding::Identity},       {"identity", TContentCoding::Identity},
        {" GZIP ", TContentCoding::Gzip},     {"x-gzip", TContentCoding::Gzip},
        {"deflate", TContentCoding::Deflate}, {"br", TContentCoding::Brotli},
        {"zstd", TContentCoding::Zstd},       {"gzip, br", TContentCoding::Unknown},
        {"compress", TContentCoding::Unknown}};
    // Names are matched after trimming blanks and ignoring case, and a list of several codings is
    // Unknown rather than its first entry.
    for (auto [name, coding] : cases)
        EXPECT_EQ(ContentCodingOf(name), coding) << name;
    // Identity and Unknown both get a null decoder, so callers must test the result before use.
    EXPECT_EQ(MakeContentDecoder(TContentCoding::Identity), nullptr);
    EXPECT_EQ(MakeContentDecoder(TContentCoding::Unknown), nullptr);
}

} // namespace
} // namespace netfilter

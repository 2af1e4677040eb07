// The payload of a posted visit: what the filter writes and what the agent
// accepts from any process.
#include "foundation/core/PostedVisit.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using foundation::DecodePostedVisit;
using foundation::EncodePostedVisit;

// The round trip keeps a byte above 0x7F, cuts each 300-byte text to 255, and accepts two empty
// texts as a valid visit.
TEST(PostedVisit, TextsComeBackAsWrittenAndAreCutTo255Bytes) {
    auto visit = DecodePostedVisit(EncodePostedVisit("PS", "http://a.pl/\xB9?x=1"));
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->Category, "PS");
    EXPECT_EQ(visit->Address, "http://a.pl/\xB9?x=1");

    visit = DecodePostedVisit(EncodePostedVisit(std::string(300, 'P'), std::string(300, 'a')));
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->Category, std::string(255, 'P'));
    EXPECT_EQ(visit->Address, std::string(255, 'a'));

    visit = DecodePostedVisit(EncodePostedVisit("", ""));
    ASSERT_TRUE(visit);
    EXPECT_TRUE(visit->Category.empty() && visit->Address.empty());
}

struct BadPayload {
    const char* name;
    std::string payload;

    friend void PrintTo(const BadPayload& c, std::ostream* os) { *os << c.name; }
};

class RefusedPayloads : public ::testing::TestWithParam<BadPayload> {};

TEST_P(RefusedPayloads, AreNoVisit) {
    EXPECT_FALSE(DecodePostedVisit(GetParam().payload));
}

// Each payload is refused in its own way: a length claiming more bytes than follow, no address
// part, or a valid encoding with one extra byte behind it, so the decoder must consume the payload
// exactly.
INSTANTIATE_TEST_SUITE_P(
    Payloads, RefusedPayloads,
    ::testing::Values(BadPayload{"Empty", ""}, BadPayload{"CategoryOnly", std::string("\x01P", 2)},
                      BadPayload{"CategoryCutShort", std::string("\x05PS", 3)},
                      BadPayload{"AddressCutShort", std::string("\x01P\xFFhttp://", 9)},
                      BadPayload{"BytesBehind", EncodePostedVisit("P", "http://a.pl/") + "x"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

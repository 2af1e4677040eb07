/*
 * Checks the two-way coding between an activity graph written as '0'/'1' slot characters and its
 * stored hexadecimal form. Each digit carries four slots, with the first slot as its highest bit,
 * so the cases pair 288 slots with 72 digits. Parameterized cases check round trips. Single tests
 * check lower-case and invalid digits, and the ZRT62 errors for wrong lengths, including that a
 * failed call leaves its output string empty.
 */
#include "foundation/core/ActivityGraph.h"

#include "foundation/core/Exception.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

struct GraphCase {
    std::string binary;
    std::string hex;

    // Prints only the hex form, so a failing case is named by a short string instead of 288 slot
    // characters.
    friend void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.hex; }
};

class GraphCodingTest : public testing::TestWithParam<GraphCase> {};

TEST_P(GraphCodingTest, CodesBothWays) {
    // Starting from "stale" proves the call replaces its output instead of appending to it.
    std::string hex = "stale";
    BinaryToHex64(GetParam().binary, hex);
    EXPECT_EQ(hex, GetParam().hex);
    std::string binary = "stale";
    Hex64ToBinary(GetParam().hex, binary);
    EXPECT_EQ(binary, GetParam().binary);
}

// Pads head with rest up to kGraphSlots characters. For example, Slots("1111", '0') is four ones
// followed by zeros, which codes as a leading F.
std::string Slots(const std::string& head, char rest) {
    return head + std::string(kGraphSlots - head.size(), rest);
}

// In the A5 case the slots 1010 and 0101 make the first two digits. In the last case only the
// final slot is set, which gives a final digit of 1.
INSTANTIATE_TEST_SUITE_P(
    Graphs, GraphCodingTest,
    testing::Values(GraphCase{std::string(288, '0'), std::string(72, '0')},
                    GraphCase{std::string(288, '1'), std::string(72, 'F')},
                    GraphCase{Slots("1111", '0'), "F" + std::string(71, '0')},
                    GraphCase{Slots("10100101", '0'), "A5" + std::string(70, '0')},
                    GraphCase{std::string(284, '0') + "0001", std::string(71, '0') + "1"}));

TEST(GraphCodingTest, LowerCaseStoredFormDecodesLikeUpperCase) {
    std::string upper, lower;
    Hex64ToBinary("ABCDEF" + std::string(66, '0'), upper);
    Hex64ToBinary("abcdef" + std::string(66, '0'), lower);
    EXPECT_EQ(lower, upper);
    // abcdef gives 1010 1011 1100 1101 1110 1111, filling the first 24 slots.
    EXPECT_EQ(lower.substr(0, 24), "101010111100110111101111");
}

TEST(GraphCodingTest, InvalidDigitsDecodeAsUnusedSlots) {
    std::string binary;
    // The invalid G becomes four unused slots, while the 71 valid digits after it still decode as
    // ones.
    Hex64ToBinary("G" + std::string(71, 'F'), binary);
    EXPECT_EQ(binary, "0000" + std::string(284, '1'));
}

class GraphLengthTest : public testing::TestWithParam<std::size_t> {};

TEST_P(GraphLengthTest, WrongLengthsRaiseZRT62AndLeaveNothing) {
    std::string hex = "stale";
    try {
        BinaryToHex64(std::string(GetParam(), '0'), hex);
        FAIL() << "no error for " << GetParam() << " slots";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(),
                     "Internal Error with ID: ZRT62 and message: Unexpected binary string length!");
    }
    EXPECT_EQ(hex, "");
}

INSTANTIATE_TEST_SUITE_P(Lengths, GraphLengthTest, testing::Values(0u, 287u, 289u));

TEST(GraphCodingTest, StoredFormOfWrongLengthRaisesZRT62) {
    std::string binary = "stale";
    for (std::size_t length : {0u, 71u, 73u}) {
        try {
            Hex64ToBinary(std::string(length, '0'), binary);
            FAIL() << "no error for " << length << " digits";
        } catch (const Exception& error) {
            EXPECT_STREQ(
                error.what(),
                "Internal Error with ID: ZRT62 and message: Unexpected Hex64 string length!");
        }
        // After the first error the output is already empty, so the later rounds check that it
        // stays empty.
        EXPECT_EQ(binary, "");
    }
}

} // namespace
} // namespace foundation

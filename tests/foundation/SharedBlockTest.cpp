/*
 * Checks that SharedBlock keeps a fixed byte layout, that ShortString stays within its capacity,
 * and that the shared block behaves correctly across processes. The layout tests fill a zeroed
 * block, then read bytes at fixed offsets through Raw and Int32At. The fixture tests map the block
 * with OpenSharedBlock and Shared(). They run foundation_test_client as a child process, as root
 * or as kNobody, to write or read the block from another process. TearDown closes this process's
 * view after each test.
 */
#include "foundation/core/SharedBlock.h"

#include "platform/shm/SharedMemory.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ChildProcess.h"

#include <cstring>
#include <gtest/gtest.h>

namespace foundation {
namespace {

using foundation_test::kNobody;
using foundation_test::RunChild;

// Byte view of the block, so offsets can be checked without going through the field types.
const std::uint8_t* Raw(const SharedBlock* block) {
    return reinterpret_cast<const std::uint8_t*>(block);
}

std::int32_t Int32At(const SharedBlock* block, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, Raw(block) + offset, 4);
    return value;
}

TEST(SharedBlockLayoutTest, FieldsLandAtTheirOffsets) {
    SharedBlock block;
    // Zeroing first means bytes no field writes, such as padding, are known, so tests that compare
    // raw bytes stay repeatable.
    std::memset(&block, 0, sizeof block);
    // Four distinct bytes make the byte order visible: 0x44 must land at offset 0 and 0x11 at
    // offset 3.
    block.FUserId = 0x11223344;
    block.FSettingsStamp = 2;
    block.FUserName.Set("Ala");
    block.FIsParent = true;
    block.FDocBlocking = true;
    block.FExeBlocking = true;
    block.FContentRestr.Set("PS");
    block.FDayMinutes = 3;
    block.FWeekMinutes = 4;
    block.FTimeRestrictions = true;
    block.FDayTime = 5;
    block.FWeekTime = 6;
    block.FTimeBegin = 7;
    block.FTimeEnd = 8;
    block.FReserved = 9;
    block.FAgentWnd = 10;
    block.FParam = 11;
    block.FParam1.Set("p1");
    block.FParam2.Set("p2");
    block.FParam3.Set("p3");
    block.FResult = 12;
    block.FFilterLoaded = true;

    const std::uint8_t* raw = Raw(&block);
    EXPECT_EQ(raw[0], 0x44); // little-endian
    EXPECT_EQ(raw[3], 0x11);
    EXPECT_EQ(Int32At(&block, 4), 2);
    // Offset 8 is FUserName's length byte, 3 for "Ala", with the text from 9; FIsParent at 73
    // leaves 64 bytes of text.
    EXPECT_EQ(raw[8], 3);
    EXPECT_EQ(std::memcmp(raw + 9, "Ala", 3), 0);
    EXPECT_EQ(raw[73], 1);
    EXPECT_EQ(raw[74], 1);
    EXPECT_EQ(raw[75], 1);
    EXPECT_EQ(raw[76], 2);
    EXPECT_EQ(std::memcmp(raw + 77, "PS", 2), 0);
    // FParam1 starts at 184 and FParam2 at 440, so each parameter string spans 256 bytes:
    // 184+256=440, 440+256=696 for FParam3, and 696+256=952 for FResult.
    const std::pair<std::size_t, std::int32_t> ints[] = {{144, 3},  {148, 4}, {156, 5}, {160, 6},
                                                         {164, 7},  {168, 8}, {172, 9}, {176, 10},
                                                         {180, 11}, {952, 12}};
    for (auto [offset, value] : ints)
        EXPECT_EQ(Int32At(&block, offset), value) << "offset " << offset;
    // FTimeRestrictions is a single byte between FWeekMinutes at 148 and FDayTime at 156.
    EXPECT_EQ(raw[152], 1);
    EXPECT_EQ(raw[184], 2);
    EXPECT_EQ(std::memcmp(raw + 185, "p1", 2), 0);
    EXPECT_EQ(raw[440], 2);
    EXPECT_EQ(std::memcmp(raw + 441, "p2", 2), 0);
    EXPECT_EQ(raw[696], 2);
    EXPECT_EQ(std::memcmp(raw + 697, "p3", 2), 0);
    // FFilterLoaded follows FResult: 952+4=956.
    EXPECT_EQ(raw[956], 1);
}

// Any process may write any byte into a flag; each byte must read as a
// well-defined Boolean (non-zero is true), as the settings record reads them.
TEST(SharedBlockLayoutTest, FlagsReadEveryForeignByte) {
    SharedBlock block;
    std::memset(&block, 0, sizeof block);
    // Member pointers paired with names let one loop check all five flags and report which one
    // failed.
    const std::pair<const char*, Boolean SharedBlock::*> flags[] = {
        {"FIsParent", &SharedBlock::FIsParent},
        {"FDocBlocking", &SharedBlock::FDocBlocking},
        {"FExeBlocking", &SharedBlock::FExeBlocking},
        {"FTimeRestrictions", &SharedBlock::FTimeRestrictions},
        {"FFilterLoaded", &SharedBlock::FFilterLoaded}};
    for (auto [name, flag] : flags) {
        // 2, 0x80 and 0xFF are bytes that no true/false assignment writes; each must still read as
        // true.
        for (int byte : {0, 1, 2, 0x80, 0xFF}) {
            // memset puts a raw byte into the flag, bypassing Boolean's own assignment, as a byte
            // from another process would arrive.
            std::memset(&(block.*flag), byte, 1);
            const bool read = block.*flag;
            EXPECT_EQ(read, byte != 0) << name << " byte " << byte;
            EXPECT_EQ(!(block.*flag), byte == 0) << name << " byte " << byte;
        }
        // Assigning true must store exactly 1, checked through a raw copy of the byte.
        block.*flag = true;
        std::uint8_t stored = 0;
        std::memcpy(&stored, &(block.*flag), 1);
        EXPECT_EQ(stored, 1) << name;
    }
}

// With capacity 4, Set cuts "abcdef" to "abcd" and stores 4 as the length. A length of 200 forced
// into the record must not make Get read past the 4 text bytes.
TEST(ShortStringTest, CutsToCapacityAndReadsAForeignLengthSafely) {
    ShortString<4> text;
    text.Set("abcdef");
    EXPECT_EQ(text.length, 4);
    EXPECT_EQ(text.Get(), "abcd");
    text.length = 200;
    EXPECT_EQ(text.Get(), "abcd");
}

class SharedBlockTest : public testing::Test {
protected:
    // Closes this process's view so the next test reopens the block itself.
    void TearDown() override { CloseSharedBlock(); }

    // Runs the built client binary as a child with args, as root unless a uid such as kNobody is
    // given. The result carries its output and exit code.
    static foundation_test::ChildResult Client(const std::vector<std::string>& args,
                                               uid_t uid = 0) {
        return RunChild(testing_support::BuiltBinary("foundation_test_client"), args, uid);
    }

    testing_support::TestSandbox sandbox_;
};

// Fills the block with 0xAB, resets it, then builds the expected image from the same fill and
// overwrites only the bytes Reset should write; any other changed byte fails with its index.
TEST_F(SharedBlockTest, ResetWritesOnlyItsFieldsAndLengthBytes) {
    OpenSharedBlock();
    SharedBlock* block = Shared();
    std::memset(block, 0xAB, sizeof *block);
    ResetSharedBlock();

    std::uint8_t expected[sizeof(SharedBlock)];
    std::memset(expected, 0xAB, sizeof expected);
    auto put32 = [&](std::size_t offset, std::int32_t value) {
        std::memcpy(expected + offset, &value, 4);
    };
    // FUserId goes to -1, FSettingsStamp to 0, and only the length byte of FUserName is cleared,
    // so its old text stays.
    put32(0, -1);
    put32(4, 0);
    expected[8] = 0;
    expected[73] = 0;
    // Doc and exe blocking are turned on by reset, while FIsParent is turned off.
    expected[74] = 1;
    expected[75] = 1;
    // FContentRestr gets length 4 followed by "PSVD", the same text FirstOpenerGetsTheDefaults
    // reads back.
    std::memcpy(expected + 76, "\x04PSVD", 5);
    put32(144, 0);
    put32(148, 0);
    expected[152] = 0;
    // FFilterLoaded at 956 is cleared, while FDayTime to FTimeEnd (156 to 168), FParam3 (696) and
    // FResult (952) keep the fill.
    expected[956] = 0;
    put32(172, 0);
    put32(176, 0);
    put32(180, 0);
    // For FParam1 and FParam2 only the length bytes are cleared.
    expected[184] = 0;
    expected[440] = 0;
    // ASSERT stops at the first differing byte, so one fault does not flood the output.
    for (std::size_t i = 0; i < sizeof expected; ++i)
        ASSERT_EQ(Raw(block)[i], expected[i]) << "byte " << i;
}

// A freshly created block carries the reset defaults, and a separate root process opening it reads
// the same id -1 and empty name.
TEST_F(SharedBlockTest, FirstOpenerGetsTheDefaults) {
    OpenSharedBlock();
    ASSERT_NE(Shared(), nullptr);
    EXPECT_EQ(Shared()->FUserId, -1);
    EXPECT_TRUE(Shared()->FDocBlocking);
    EXPECT_TRUE(Shared()->FExeBlocking);
    EXPECT_EQ(Shared()->FContentRestr.Get(), "PSVD");
    EXPECT_EQ(Shared()->FAgentWnd, 0u);
    EXPECT_EQ(Client({"block-read"}).output, "id=-1 name=\n");
}

TEST_F(SharedBlockTest, ProcessesSeeEachOthersWritesAnUnprivilegedOneIncluded) {
    // Maps the block by name directly, rather than through OpenSharedBlock, so a root test process
    // can hold the same block a kNobody client opens.
    platform::SharedMemory session; // the session's block, as the agent holds it
    session.Open(kSharedBlockName, sizeof(SharedBlock));
    auto* block = static_cast<SharedBlock*>(session.Data());
    // An unprivileged client's write must show up in this mapping, and this process's write of
    // "Ela" must reach the next unprivileged client.
    auto written = Client({"block-write", "77", "Ola"}, kNobody);
    ASSERT_EQ(written.exitCode, 0);
    EXPECT_EQ(block->FUserId, 77);
    EXPECT_EQ(block->FUserName.Get(), "Ola");
    block->FUserName.Set("Ela");
    EXPECT_EQ(Client({"block-read"}, kNobody).output, "id=77 name=Ela\n");
}

// Root's programs map root's own block: what another user writes into the
// session's never reaches them.
TEST_F(SharedBlockTest, RootsProgramsKeepToRootsBlock) {
    // The test holds both the session's block, mapped by name, and root's own block from
    // OpenSharedBlock.
    platform::SharedMemory session;
    session.Open(kSharedBlockName, sizeof(SharedBlock));
    OpenSharedBlock();
    // The kNobody client's write lands only in the session's block: root's view keeps -1 and an
    // empty name, and root's 5 reaches only a root client.
    ASSERT_EQ(Client({"block-write", "77", "Ola"}, kNobody).exitCode, 0);
    EXPECT_EQ(Shared()->FUserId, -1);
    EXPECT_EQ(Shared()->FUserName.Get(), "");
    Shared()->FUserId = 5;
    EXPECT_EQ(Client({"block-read"}, kNobody).output, "id=77 name=Ola\n");
    EXPECT_EQ(Client({"block-read"}).output, "id=5 name=\n") << "another program of root's";
}

// Closing the last view destroys the block, so reopening yields the defaults again. FDayTime and
// FResult read 0 even though reset leaves them alone, because the new block is zero-filled.
TEST_F(SharedBlockTest, BlockVanishesWithItsLastViewAndComesBackReset) {
    OpenSharedBlock();
    Shared()->FUserId = 5;
    Shared()->FDayTime = 123;
    Shared()->FResult = 9;
    CloseSharedBlock();
    EXPECT_EQ(Shared(), nullptr);
    OpenSharedBlock();
    EXPECT_EQ(Shared()->FUserId, -1);
    EXPECT_EQ(Shared()->FDayTime, 0) << "a new block starts zero-filled";
    EXPECT_EQ(Shared()->FResult, 0);
    CloseSharedBlock();

    // A child writes and exits; the next child still reads the defaults, because no view outlived
    // the writer.
    ASSERT_EQ(Client({"block-write", "9", "X"}).exitCode, 0);
    EXPECT_EQ(Client({"block-read"}).output, "id=-1 name=\n");
}

// Reset clears the user id to -1 and FAgentWnd to 0, but keeps the time limits, FParam3 and
// FResult as they were.
TEST_F(SharedBlockTest, ResetKeepsLimitsAddressParameterAndResult) {
    OpenSharedBlock();
    SharedBlock* block = Shared();
    block->FUserId = 3;
    block->FDayTime = 60;
    block->FWeekTime = 300;
    block->FTimeBegin = 8;
    block->FTimeEnd = 20;
    block->FParam3.Set("http://a.pl/");
    block->FResult = 2;
    block->FAgentWnd = 44;
    ResetSharedBlock();
    EXPECT_EQ(block->FUserId, -1);
    EXPECT_EQ(block->FAgentWnd, 0u);
    EXPECT_EQ(block->FDayTime, 60);
    EXPECT_EQ(block->FWeekTime, 300);
    EXPECT_EQ(block->FTimeBegin, 8);
    EXPECT_EQ(block->FTimeEnd, 20);
    EXPECT_EQ(block->FParam3.Get(), "http://a.pl/");
    EXPECT_EQ(block->FResult, 2);
}

} // namespace
} // namespace foundation

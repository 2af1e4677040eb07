// The agent's published answers as a reader finds them: only under the
// generation both the reader and the file show, for the user and the address
// exactly as asked, and never from a slot or word list being written.
#include "foundation/core/PublishedVerdicts.h"

#include "platform/sysroot/Fnv1a.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace published_verdicts_test {
namespace {

using foundation::FindPublishedVerdict;
using foundation::kPublishedAddressLimit;
using foundation::kPublishedCategoryLimit;
using foundation::kPublishedVerdictSlots;
using foundation::PublishedVerdictsFile;
using foundation::PublishGeneration;
using foundation::PublishVerdict;

// Generation 0 is avoided because nothing published or asked under 0 is ever found (see
// PublishedUnderNone).
const std::string kAddress = "http://www.gry.pl/gra.html";
constexpr std::int32_t kGeneration = 41;
constexpr std::int32_t kUser = 7;

// Must match the slot PublishVerdict picks, since tests poke file->entries at this index.
std::size_t SlotOf(const std::string& address) {
    return platform::Fnv1a(address) % kPublishedVerdictSlots;
}

// Another address whose entry would take kAddress's slot.
std::string InTheSameSlot(const std::string& address) {
    for (int i = 0;; ++i) {
        std::string other = "http://a.pl/" + std::to_string(i);
        if (SlotOf(other) == SlotOf(address))
            return other;
    }
}

std::unique_ptr<PublishedVerdictsFile> NewFile(std::int32_t generation) {
    auto file = std::make_unique<PublishedVerdictsFile>();
    // Initialisation comes before PublishGeneration, and tests then publish under that same
    // generation.
    foundation::InitPublishedVerdicts(*file);
    PublishGeneration(*file, generation);
    return file;
}

struct FindCase {
    const char* name;
    std::int32_t publishedUnder; // the verdict's and, until fileShows, the file's
    std::int32_t fileShows;      // the file's generation when the reader looks
    std::int32_t askedUnder;     // the generation the reader's block shows
    std::int32_t userId;
    std::string address;
    bool found;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

class FindPublishedVerdictTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindPublishedVerdictTest, OnlyUnderTheSameGenerationUserAndAddress) {
    const FindCase& c = GetParam();
    auto file = NewFile(c.publishedUnder);
    // The verdict is published while the file shows publishedUnder; moving the file to fileShows
    // afterwards models the agent going on to a new generation.
    ASSERT_TRUE(PublishVerdict(*file, c.publishedUnder, kUser, kAddress, {2, "S"}));
    PublishGeneration(*file, c.fileShows);

    auto found = FindPublishedVerdict(*file, c.askedUnder, c.userId, c.address);

    ASSERT_EQ(found.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(found->answer, 2);
        EXPECT_EQ(found->category, "S");
    }
}

// Found only when the publishing, file and reader generations agree and are non-zero, the user
// matches, and the address is equal byte for byte; a shared slot, one character more or less, or a
// case change are all misses, so the lookup compares the stored address and not just the slot.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindPublishedVerdictTest,
    ::testing::Values(
        FindCase{"Found", 41, 41, 41, kUser, kAddress, true},
        FindCase{"FileMovedOn", 41, 42, 41, kUser, kAddress, false},
        FindCase{"ReaderAndFileMovedOn", 41, 42, 42, kUser, kAddress, false},
        FindCase{"ReaderMovedOn", 41, 41, 42, kUser, kAddress, false},
        FindCase{"ReaderBehind", 42, 42, 41, kUser, kAddress, false},
        FindCase{"FileWithdrawn", 41, 0, 0, kUser, kAddress, false},
        FindCase{"PublishedUnderNone", 0, 0, 0, kUser, kAddress, false},
        FindCase{"AnotherUser", 41, 41, 41, 8, kAddress, false},
        FindCase{"NobodyLoggedIn", 41, 41, 41, -1, kAddress, false},
        FindCase{"AnotherAddressOfTheSameSlot", 41, 41, 41, kUser, InTheSameSlot(kAddress), false},
        FindCase{"OneCharacterLonger", 41, 41, 41, kUser, kAddress + "l", false},
        FindCase{"OneCharacterShorter", 41, 41, 41, kUser, kAddress.substr(0, kAddress.size() - 1),
                 false},
        FindCase{"OtherCase", 41, 41, 41, kUser, "http://www.gry.pl/Gra.html", false}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; });

// The agent ended halfway through writing the slot, or is writing it now.
TEST(PublishedVerdicts, ASlotBeingWrittenGivesNothing) {
    auto file = NewFile(kGeneration);
    ASSERT_TRUE(PublishVerdict(*file, kGeneration, kUser, kAddress, {2, "S"}));
    // An odd sequence marks the slot as mid-write and the reader must refuse it; adding 1 makes it
    // even again and the intact entry is found.
    file->entries[SlotOf(kAddress)].sequence |= 1;
    EXPECT_FALSE(FindPublishedVerdict(*file, kGeneration, kUser, kAddress));
    file->entries[SlotOf(kAddress)].sequence += 1;
    EXPECT_TRUE(FindPublishedVerdict(*file, kGeneration, kUser, kAddress));
}

TEST(PublishedVerdicts, TheLongestAddressAndCategoryFit) {
    auto file = NewFile(kGeneration);
    // The prefix has 12 characters, so the address is exactly kPublishedAddressLimit bytes and the
    // category exactly its limit; the lookup with one more byte must miss.
    const std::string address = "http://a.pl/" + std::string(kPublishedAddressLimit - 12, 'x');
    const std::string category(kPublishedCategoryLimit, 'P');
    ASSERT_TRUE(PublishVerdict(*file, kGeneration, kUser, address, {1, category}));
    auto found = FindPublishedVerdict(*file, kGeneration, kUser, address);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->category, category);
    EXPECT_FALSE(FindPublishedVerdict(*file, kGeneration, kUser, address + "x"));
}

struct RefusedCase {
    const char* name;
    std::string address;
    std::string category;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedVerdictTest : public ::testing::TestWithParam<RefusedCase> {};

// A verdict that does not fit leaves the file as it was, also the answer
// published before in the slot it would take.
TEST_P(RefusedVerdictTest, LeavesTheFileAsItWas) {
    const RefusedCase& c = GetParam();
    auto file = NewFile(kGeneration);
    // Another address already occupies the slot the refused one would take, so the test can see
    // that refusal neither clears nor overwrites it.
    ASSERT_TRUE(PublishVerdict(*file, kGeneration, kUser, InTheSameSlot(c.address), {2, "S"}));
    // A full snapshot; the memcmp below compares every byte, so a refusal may not even move a
    // sequence counter.
    auto before = std::make_unique<PublishedVerdictsFile>(*file);

    EXPECT_FALSE(PublishVerdict(*file, kGeneration, kUser, c.address, {1, c.category}));

    EXPECT_EQ(std::memcmp(file.get(), before.get(), sizeof *file), 0);
    EXPECT_TRUE(FindPublishedVerdict(*file, kGeneration, kUser, InTheSameSlot(c.address)));
    EXPECT_FALSE(FindPublishedVerdict(*file, kGeneration, kUser, c.address));
}

// AddressTooLong is 12 + (limit − 11), one byte over; CategoryTooLong is one over its limit with
// an address that fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedVerdictTest,
    ::testing::Values(
        RefusedCase{"AddressTooLong",
                    "http://a.pl/" + std::string(kPublishedAddressLimit - 11, 'x'), "S"},
        RefusedCase{"CategoryTooLong", kAddress, std::string(kPublishedCategoryLimit + 1, 'P')}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Republishing one address replaces its verdict, even with answer 0 and an empty category; another
// address of the same slot evicts it, so a slot holds one verdict only.
TEST(PublishedVerdicts, TheLaterVerdictForASlotReplacesTheEarlier) {
    auto file = NewFile(kGeneration);
    ASSERT_TRUE(PublishVerdict(*file, kGeneration, kUser, kAddress, {2, "S"}));
    ASSERT_TRUE(PublishVerdict(*file, kGeneration, kUser, kAddress, {0, ""}));
    auto found = FindPublishedVerdict(*file, kGeneration, kUser, kAddress);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->answer, 0);
    EXPECT_EQ(found->category, "");

    const std::string other = InTheSameSlot(kAddress);
    ASSERT_TRUE(PublishVerdict(*file, kGeneration, kUser, other, {1, "V"}));
    EXPECT_FALSE(FindPublishedVerdict(*file, kGeneration, kUser, kAddress));
    EXPECT_EQ(FindPublishedVerdict(*file, kGeneration, kUser, other)->category, "V");
}

// The agent rewrites the slot while the filters of other programs look:
// each gets one whole verdict or none, never the answer of one with the
// category of another.
TEST(PublishedVerdicts, AReaderNeverTakesAVerdictHalfWritten) {
    auto file = NewFile(kGeneration);
    // The category tells the answer it was published with.
    auto categoryOf = [](std::int32_t answer) {
        // Length and letter both follow answer, e.g. 27 gives letter b, so a category paired with
        // another answer almost never equals categoryOf(answer).
        return std::string(1 + answer % kPublishedCategoryLimit,
                           static_cast<char>('a' + answer % 26));
    };
    std::atomic<bool> stop{false};
    // A single writer rewrites the same slot until stop; the answer wraps at 1000000.
    std::thread agent([&] {
        for (std::int32_t answer = 0; !stop.load(std::memory_order_relaxed);
             answer = (answer + 1) % 1000000)
            PublishVerdict(*file, kGeneration, kUser, kAddress, {answer, categoryOf(answer)});
    });
    std::atomic<int> found{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    // Four readers make 200000 lookups each; misses during a write are allowed, only a category
    // that does not match its answer counts as torn.
    for (int reader = 0; reader < 4; ++reader)
        readers.emplace_back([&] {
            for (int read = 0; read < 200000; ++read) {
                auto verdict = FindPublishedVerdict(*file, kGeneration, kUser, kAddress);
                if (!verdict)
                    continue;
                ++found;
                if (verdict->category != categoryOf(verdict->answer))
                    ++torn;
            }
        });
    for (auto& reader : readers)
        reader.join();
    // Stop is set only after every reader has joined, so the writer keeps rewriting through the
    // whole read period.
    stop = true;
    agent.join();
    EXPECT_EQ(torn.load(), 0) << "of " << found.load();
    // At least one hit is required, so the test cannot pass with readers never seeing a verdict.
    EXPECT_GT(found.load(), 0);
}

struct WordListCase {
    const char* name;
    std::int32_t publishedUnder;
    std::int32_t fileShows;
    std::int32_t askedUnder;
    bool found;
};

void PrintTo(const WordListCase& c, std::ostream* os) {
    *os << c.name;
}

class PublishedWordListTest : public ::testing::TestWithParam<WordListCase> {};

TEST_P(PublishedWordListTest, OnlyUnderTheGenerationItWasPublishedUnder) {
    const WordListCase& c = GetParam();
    const platform::FileIdentity compiled{8, 1234, 56789, 1700000000123456789};
    auto file = NewFile(c.publishedUnder);
    foundation::PublishWordList(*file, c.publishedUnder, compiled);
    PublishGeneration(*file, c.fileShows);

    auto found = foundation::PublishedWordList(*file, c.askedUnder);

    ASSERT_EQ(found.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(*found, compiled);
    }
}

// The word list follows the verdicts' rule: seen only when the publishing, file and reader
// generations agree and are non-zero.
INSTANTIATE_TEST_SUITE_P(Cases, PublishedWordListTest,
                         ::testing::Values(WordListCase{"Current", 41, 41, 41, true},
                                           WordListCase{"FileMovedOn", 41, 42, 41, false},
                                           WordListCase{"ReaderAndFileMovedOn", 41, 42, 42, false},
                                           WordListCase{"ReaderMovedOn", 41, 41, 42, false},
                                           WordListCase{"FileWithdrawn", 41, 0, 0, false},
                                           WordListCase{"PublishedUnderNone", 0, 0, 0, false}),
                         [](const ::testing::TestParamInfo<WordListCase>& info) {
                             return info.param.name;
                         });

TEST(PublishedVerdicts, AWordListBeingWrittenGivesNothing) {
    auto file = NewFile(kGeneration);
    foundation::PublishWordList(*file, kGeneration, {8, 1234, 56789, 1});
    // An odd wordListSequence marks the list as mid-write, so even the current generation finds
    // nothing.
    file->wordListSequence |= 1;
    EXPECT_FALSE(foundation::PublishedWordList(*file, kGeneration));
}

TEST(PublishedVerdicts, OnlyAWholeFileOfThisLayoutIsTaken) {
    // One word more than a file, so a span may be longer than one.
    std::vector<std::uint64_t> words(sizeof(PublishedVerdictsFile) / sizeof(std::uint64_t) + 1);
    // The 64-bit elements give the buffer their alignment, which a plain byte buffer would not
    // guarantee.
    auto* file = reinterpret_cast<PublishedVerdictsFile*>(words.data());
    foundation::InitPublishedVerdicts(*file);
    const auto* bytes = reinterpret_cast<const std::byte*>(words.data());
    auto view = [&](std::size_t size) {
        return foundation::AsPublishedVerdicts(std::span(bytes, size));
    };

    // Only a span of exactly the file's size with matching layout and magic gives back the same
    // pointer; shorter, longer or empty spans give nullptr.
    EXPECT_EQ(view(sizeof *file), file);
    EXPECT_EQ(view(sizeof *file - 1), nullptr);
    EXPECT_EQ(view(sizeof *file + 1), nullptr);
    EXPECT_EQ(view(0), nullptr);
    // Layout and magic are changed and restored one at a time, so each check alone causes its
    // refusal.
    file->layout += 1;
    EXPECT_EQ(view(sizeof *file), nullptr) << "another layout";
    file->layout -= 1;
    file->magic ^= 1;
    EXPECT_EQ(view(sizeof *file), nullptr) << "another magic";
}

} // namespace
} // namespace published_verdicts_test

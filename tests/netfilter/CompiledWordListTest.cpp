// The compiled word list: the agent's image of every row, searched in place
// with the categories of one profile, finds what the lists built from
// "words.tmp" for that profile find; a damaged or foreign image is refused,
// and no image, however damaged, makes a search read outside it or loop. An
// image only root can have written is not checked whole: there a damaged
// entry that a search meets blocks the text.
#include "foundation/core/Tekst.h"
#include "netfilter/wordsearch/FilterLists.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "netfilter/wordsearch/WordMatcher.h"
#include "platform/codepage/Codepage.h"
#include "tests/netfilter/PageEncodings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace netfilter {
namespace {

using ::netfilter_test::Encoded;
using ::netfilter_test::Encoding;
using ::netfilter_test::kWordListKey;

// Rows as the database holds them (UTF-8 here), exported in Windows-1250.
// "bąk" comes twice: first in a category the profile does not block.
const std::vector<std::string> kRows = {
    "kot\tP\t",        "żółw\tS\t", "źdźbło\tV\tM", "czerwony kapturek\tP\t",
    "pół-żartem\tD\t", "bąk\tD\t",  "bąk\tS\t",     "gra 3d\tV\t",
    "ślimak\tP\tX",    "wąż\tPS\t", "ŻABA\tP\t",    "a-b\tS\t"};

// Builds the text of a word file: each row is converted to Windows-1250, XOR-hex encoded with the
// key, and ended with CRLF.
std::string WordFileText() {
    std::string text;
    for (const std::string& row : kRows) {
        text += foundation::XorHexEncode(kWordListKey, platform::ToCp1250(row)) + "\r\n";
    }
    return text;
}

// What the filter builds from "words.tmp" for a profile.
FilterLists ListsFromWordFile(std::string_view contentRestr) {
    // AddWordFileText keeps only the rows of the profile's categories. Compile then builds the
    // searchable lists.
    FilterLists lists;
    lists.AddWordFileText(WordFileText(), kWordListKey, contentRestr);
    lists.Compile();
    return lists;
}

// What the agent writes: every row of every category.
std::shared_ptr<const ImageBytes> AgentImage() {
    // Keeps every row regardless of category. CompiledList turns them into one shared image.
    FilterLists every;
    every.AddEveryWordFileText(WordFileText(), kWordListKey);
    return every.CompiledList();
}

// A search result is compared whole: found together with category. found with an empty category is
// how a blocked text without a listed category shows.
struct Verdict {
    bool found = false;
    std::string category;
    bool operator==(const Verdict&) const = default;
};

void PrintTo(const Verdict& v, std::ostream* os) {
    *os << (v.found ? "found " + v.category : std::string("not found"));
}

Verdict Search(const FilterLists& lists, TWordListId list, const std::string& text) {
    Verdict verdict;
    verdict.found = lists.FindListedWord(list, text, verdict.category);
    return verdict;
}

// Each case gives its expected result for the page list and for the query list separately.
struct PageCase {
    const char* name;
    const char* restr;
    const char* text; // UTF-8 here, lower-cased as the filter searches
    Verdict page;
    Verdict query;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

// InsideLongerWords shows that a listed word inside a longer word does not match. UnknownFlag
// shows that the row with flag X is found under no profile. FirstInListOrder contains both a-b (S)
// and kot (P) and expects P, the row listed earlier. The M row is found only in the query list.
const PageCase kPages[] = {
    {"PlainWord", "PS", "<p>mały kot śpi</p>", {true, "P"}, {true, "P"}},
    {"InsideLongerWords", "PSVD", "<p>kotek, żółwik i źdźbłowy</p>", {}, {}},
    {"PolishLetters", "S", "<p>stary żółw.</p>", {true, "S"}, {true, "S"}},
    {"CategoryNotBlocked", "PS", "<p>pół-żartem</p>", {}, {}},
    {"OnlyInQueries", "V", "szukaj źdźbło", {}, {true, "V"}},
    {"Phrase", "P", "<p>o czerwony kapturek i wilk</p>", {true, "P"}, {true, "P"}},
    {"PhraseWithDigit", "V", "nowa gra 3d!", {true, "V"}, {true, "V"}},
    {"LaterRowOfABlockedCategory", "PS", "<b>bąk</b>", {true, "S"}, {true, "S"}},
    {"FirstRowOfABlockedCategory", "D", "<b>bąk</b>", {true, "D"}, {true, "D"}},
    {"UnknownFlag", "PSVD", "ślimak", {}, {}},
    {"SeveralLettersCategory", "xPSx", "wąż", {true, "P"}, {true, "P"}},
    {"CapitalsListed", "P", "zielona żaba", {true, "P"}, {true, "P"}},
    {"FirstInListOrder", "PSVD", "a-b i kot", {true, "P"}, {true, "P"}},
    {"NothingBlocked", "", "kot i żółw", {}, {}},
};

// Every page case runs in each of three encodings.
class CompiledPagesTest : public testing::TestWithParam<std::tuple<PageCase, Encoding>> {};

TEST_P(CompiledPagesTest, FindsWhatTheWordFileListsFind) {
    const auto& [c, encoding] = GetParam();
    FilterLists fromWordFile = ListsFromWordFile(c.restr);
    FilterLists compiled;
    // The same all-category image serves every profile. Only the restriction string passed here
    // changes what counts.
    ASSERT_TRUE(compiled.UseCompiled(AgentImage(), c.restr));
    std::string text = Encoded(c.text, encoding);
    for (auto [list, expected] : {std::pair{TWordListId::PageWordList, c.page},
                                  std::pair{TWordListId::QueryWordList, c.query}}) {
        Verdict verdict = Search(compiled, list, text);
        // The compiled search must agree with lists built from the word file, and both must match
        // the case's expected verdict.
        EXPECT_EQ(verdict, Search(fromWordFile, list, text)) << static_cast<int>(list);
        EXPECT_EQ(verdict, expected) << static_cast<int>(list);
    }
    // The marker word is found in the query list with no category under every profile, including
    // the one that blocks nothing.
    EXPECT_EQ(Search(compiled, TWordListId::QueryWordList, "x vigilor-stronazablokowana"),
              (Verdict{true, ""}))
        << "the marker word counts whatever the profile";
}

std::string PageCaseName(const testing::TestParamInfo<std::tuple<PageCase, Encoding>>& info) {
    // Indexed by the enum's value, so this order must follow the order of Encoding.
    const char* encodings[] = {"Windows1250", "Iso88592", "Utf8"};
    return std::string(std::get<0>(info.param).name) + "_" +
           encodings[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Pages, CompiledPagesTest,
                         testing::Combine(testing::ValuesIn(kPages),
                                          testing::Values(Encoding::Windows1250, Encoding::Iso88592,
                                                          Encoding::Utf8)),
                         PageCaseName);

// An image copied into words that a test may change, resealed with a new
// checksum where the damage is to pass the prefix check.
class EditableImage {
public:
    // The bytes are stored in 64-bit words so the copy is 8-byte aligned like a mapped file. The
    // count rounds up: 101 bytes take 13 words, and the unused tail of the last word stays zero.
    explicit EditableImage(const ImageBytes& image)
        : words_((image.Bytes().size() + 7) / 8), size_(image.Bytes().size()) {
        std::memcpy(words_.data(), image.Bytes().data(), size_);
    }

    std::size_t Size() const { return size_; }
    // Only the reported length changes. Image() then drops or adds zero words to fit, so growing
    // by 8 appends eight zero bytes.
    void Resize(std::size_t size) { size_ = size; }
    template <typename T> T Get(std::uint64_t offset) const {
        T value;
        // memcpy reads a T from any byte offset, whatever T's alignment.
        std::memcpy(&value, Bytes() + offset, sizeof(T));
        return value;
    }
    template <typename T> void Set(std::uint64_t offset, const T& value) {
        std::memcpy(Bytes() + offset, &value, sizeof(T));
    }
    template <typename T> void Edit(std::uint64_t offset, const std::function<void(T&)>& change) {
        T value = Get<T>(offset);
        change(value);
        Set(offset, value);
    }

    ImagePrefix Prefix() const { return Get<ImagePrefix>(0); }
    // The root record sits wherever the prefix's rootOffset points. Group(i) and List(i) index the
    // arrays that the root refers to.
    WordMatcher::Root Root() const { return Get<WordMatcher::Root>(Prefix().rootOffset); }
    void EditRoot(const std::function<void(WordMatcher::Root&)>& change) {
        Edit<WordMatcher::Root>(Prefix().rootOffset, change);
    }
    WordMatcher::GroupRecord Group(std::size_t i) const {
        return Get<WordMatcher::GroupRecord>(Root().groups.offset +
                                             i * sizeof(WordMatcher::GroupRecord));
    }
    WordMatcher::ListRecord List(std::size_t i) const {
        return Get<WordMatcher::ListRecord>(Root().lists.offset +
                                            i * sizeof(WordMatcher::ListRecord));
    }
    // Item i of the array at ref.
    template <typename T> void SetItem(const ArrayRef& ref, std::uint64_t i, const T& value) {
        // An ArrayRef's offset is in bytes, and items are sizeof(T) apart. T must be the array's
        // element type, or the stride is wrong.
        Set(ref.offset + i * sizeof(T), value);
    }

    void Reseal() {
        // The checksum is computed with its own field at zero, then stored.
        // TheIntactImageResealedIsStillUsed shows that the filter accepts a checksum made this
        // way.
        Edit<ImagePrefix>(0, [](ImagePrefix& prefix) { prefix.checksum = 0; });
        std::uint64_t checksum =
            ImageChecksum({reinterpret_cast<const std::byte*>(Bytes()), size_});
        Edit<ImagePrefix>(0, [&](ImagePrefix& prefix) { prefix.checksum = checksum; });
    }
    std::shared_ptr<const ImageBytes> Image() const {
        // The copy leaves this object unchanged, so the same EditableImage can give several
        // images.
        std::vector<std::uint64_t> words = words_;
        words.resize((size_ + 7) / 8, 0);
        return OwnedImage(std::move(words), size_);
    }
    // The same bytes as a file that only root can have written, which the
    // search checks only where it reads.
    std::shared_ptr<const ImageBytes> RootWrittenImage() const {
        // Forwards the bytes unchanged and reports them as written by root only, which leads
        // UseCompiled to skip the whole check.
        class RootWritten : public ImageBytes {
        public:
            explicit RootWritten(std::shared_ptr<const ImageBytes> bytes)
                : bytes_(std::move(bytes)) {}
            std::span<const std::byte> Bytes() const override { return bytes_->Bytes(); }
            bool WrittenByRootOnly() const override { return true; }

        private:
            std::shared_ptr<const ImageBytes> bytes_;
        };
        return std::make_shared<RootWritten>(Image());
    }

private:
    char* Bytes() { return reinterpret_cast<char*>(words_.data()); }
    const char* Bytes() const { return reinterpret_cast<const char*>(words_.data()); }

    std::vector<std::uint64_t> words_;
    // The logical byte length, which after Resize may differ from words_.size() * 8.
    std::size_t size_;
};

// One way to damage an image, applied to an EditableImage copy of the agent's image.
struct Damage {
    const char* name;
    std::function<void(EditableImage&)> apply;
    bool reseal; // the damage comes with a fitting checksum
    // Only the checksum tells: no index leads outside its table.
    bool checksumOnly = false;
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// 2^61 items of 8 bytes each make 2^64 bytes, which wraps to 0 in 64-bit arithmetic. The count
// then looks as if it fits in any image.
const std::uint64_t kHuge = std::uint64_t{1} << 61;

// The first five damages change only the length, and the one-byte flip (0x20 at the middle) is not
// resealed, so the checksum or size check sees all six. The rest come resealed and must be caught
// by the checks on the tables.
const Damage kDamages[] = {
    {"Empty", [](EditableImage& m) { m.Resize(0); }, false},
    {"OnlyThePrefix", [](EditableImage& m) { m.Resize(sizeof(ImagePrefix)); }, false},
    {"CutInHalf", [](EditableImage& m) { m.Resize(m.Size() / 2); }, false},
    {"CutByOneByte", [](EditableImage& m) { m.Resize(m.Size() - 1); }, false},
    {"LongerThanItSays", [](EditableImage& m) { m.Resize(m.Size() + 8); }, false},
    {"OneByteChanged",
     [](EditableImage& m) { m.Edit<char>(m.Size() / 2, [](char& c) { c ^= 0x20; }); }, false, true},
    {"AnotherMagic",
     [](EditableImage& m) { m.Edit<ImagePrefix>(0, [](ImagePrefix& p) { p.magic[0] = 'X'; }); },
     true},
    {"AnotherVersion",
     [](EditableImage& m) { m.Edit<ImagePrefix>(0, [](ImagePrefix& p) { ++p.version; }); }, true},
    {"SizeFieldLies",
     [](EditableImage& m) { m.Edit<ImagePrefix>(0, [](ImagePrefix& p) { p.size += 8; }); }, true},
    {"RootOutside",
     [](EditableImage& m) {
         // The root would start at the image's very end.
         m.Edit<ImagePrefix>(0, [&](ImagePrefix& p) { p.rootOffset = m.Size(); });
     },
     true},
    {"RootOfAnotherSize",
     [](EditableImage& m) { m.Edit<ImagePrefix>(0, [](ImagePrefix& p) { p.rootSize -= 8; }); },
     true},
    {"ArrayPastTheEnd",
     [](EditableImage& m) {
         std::uint64_t size = m.Size();
         // The array starts 8 bytes before the end but claims 1000 bytes.
         m.EditRoot([&](WordMatcher::Root& r) { r.wordBytes = {size - 8, 1000}; });
     },
     true},
    {"CountThatOverflows",
     [](EditableImage& m) { m.EditRoot([](WordMatcher::Root& r) { r.slots.count = kHuge; }); },
     true},
    {"OffsetThatOverflows",
     [](EditableImage& m) { m.EditRoot([](WordMatcher::Root& r) { r.lists.offset = ~0ull - 7; }); },
     true},
    {"MisalignedArray",
     [](EditableImage& m) { m.EditRoot([](WordMatcher::Root& r) { r.wordSpans.offset += 4; }); },
     true},
    {"SlotOfNoWord",
     [](EditableImage& m) {
         // Finds the first slot whose id is not all ones and points it at word number
         // wordSpans.count, one past the last word.
         WordMatcher::Root r = m.Root();
         for (std::uint64_t i = 0; i < r.slots.count; ++i) {
             auto slot = m.Get<WordMatcher::Slot>(r.slots.offset + i * 8);
             if (slot.id != 0xFFFFFFFFu) {
                 slot.id = static_cast<std::uint32_t>(r.wordSpans.count);
                 m.SetItem(r.slots, i, slot);
                 return;
             }
         }
     },
     true},
    {"TableWithoutAnEmptySlot",
     [](EditableImage& m) {
         WordMatcher::Root r = m.Root();
         for (std::uint64_t i = 0; i < r.slots.count; ++i) {
             // After this no slot has the all-ones id, so a probe for an absent word finds no free
             // place to stop at.
             m.SetItem(r.slots, i, WordMatcher::Slot{0, 0});
         }
     },
     true},
    {"TableSizeNoPowerOfTwo",
     [](EditableImage& m) { m.EditRoot([](WordMatcher::Root& r) { r.slots.count -= 1; }); }, true},
    {"WordOutsideItsBytes",
     [](EditableImage& m) {
         // The first word claims 2^30 bytes, far beyond the word bytes of this small image.
         m.SetItem(m.Root().wordSpans, 0, WordMatcher::Span{0, 1u << 30});
     },
     true},
    {"RunFilterOfAnotherSize",
     [](EditableImage& m) { m.EditRoot([](WordMatcher::Root& r) { r.runFilter.count = 100; }); },
     true},
    {"MoreAutomatonWordsThanWords",
     [](EditableImage& m) {
         m.EditRoot([](WordMatcher::Root& r) {
             // One automaton word more than there are words.
             r.automatonWordCount = static_cast<std::uint32_t>(r.wordSpans.count + 1);
         });
     },
     true},
    {"AutomatonWordOfNoWord",
     [](EditableImage& m) {
         auto g = m.Group(0);
         // The first word id of group 0 becomes one past the last word.
         m.SetItem(g.wordId, 0, static_cast<std::uint32_t>(m.Root().wordSpans.count));
     },
     true},
    {"FailureLinkForward",
     [](EditableImage& m) {
         auto a = m.Group(0).automaton;
         // The last state's failure link points to itself instead of to an earlier state.
         m.SetItem(a.fail, a.fail.count - 1, static_cast<std::uint32_t>(a.fail.count - 1));
     },
     true},
    {"TransitionToNoState",
     [](EditableImage& m) {
         auto a = m.Group(0).automaton;
         // The first dense transition goes to fail.count, a number no state has.
         m.SetItem(a.dense, 0, static_cast<std::uint32_t>(a.fail.count));
     },
     true},
    {"ClassOutsideTheRows",
     [](EditableImage& m) {
         auto a = m.Group(0).automaton;
         // Byte 'a' is put in class classCount, one past the last class row.
         m.SetItem(a.classOf, 'a', static_cast<std::uint8_t>(a.classCount));
     },
     true},
    {"EdgesPastTheirTable",
     [](EditableImage& m) {
         auto a = m.Group(0).automaton;
         // The last edge start becomes 0xFFFFFF, far past the edge table.
         m.SetItem(a.edgeBegin, a.edgeBegin.count - 1, std::uint32_t{0xFFFFFF});
     },
     true},
    {"OutputChainThatLoops",
     [](EditableImage& m) {
         auto a = m.Group(0).automaton;
         // The last state's output link points to itself, so following the chain would never end.
         m.SetItem(a.outputLink, a.outputLink.count - 1,
                   static_cast<std::uint32_t>(a.outputLink.count - 1));
     },
     true},
    {"OutputOfNoPattern",
     [](EditableImage& m) {
         auto a = m.Group(0).automaton;
         for (std::uint64_t s = 0; s < a.output.count; ++s) {
             // Finds the first state with an output and points it at pattern patternLength.count,
             // one past the last pattern.
             if (m.Get<std::uint32_t>(a.output.offset + 4 * s) != WordAutomaton::kNone) {
                 m.SetItem(a.output, s, static_cast<std::uint32_t>(a.patternLength.count));
                 return;
             }
         }
     },
     true},
    {"PatternOfNoLength",
     [](EditableImage& m) { m.SetItem(m.Group(0).automaton.patternLength, 0, std::uint32_t{0}); },
     true},
    {"OccurrenceOfNoEntry",
     [](EditableImage& m) {
         auto l = m.List(0);
         // The first occurrence of list 0 names entry entryCategory.count, one past the last
         // entry.
         m.SetItem(l.occurrences, 0, static_cast<std::uint32_t>(l.entryCategory.count));
     },
     true},
    {"OccurrencesOutOfOrder",
     [](EditableImage& m) {
         auto l = m.List(1);
         // The first begin of list 1 becomes 5, out of order with the begins after it.
         m.SetItem(l.occurrenceBegin, 0, std::uint32_t{5});
     },
     true},
    {"EntryOfNoCategory",
     [](EditableImage& m) {
         auto l = m.List(1);
         // The first entry of list 1 names category categorySpans.count, one past the last
         // category.
         m.SetItem(l.entryCategory, 0, static_cast<std::uint32_t>(l.categorySpans.count));
     },
     true},
    {"CategoryOutsideItsBytes",
     [](EditableImage& m) {
         // The first category span of list 0 starts at byte 2^20.
         m.SetItem(m.List(0).categorySpans, 0, WordMatcher::Span{1u << 20, 1});
     },
     true},
    {"OneListOnly",
     [](EditableImage& m) { m.EditRoot([](WordMatcher::Root& r) { r.lists.count = 1; }); }, true},
};

class DamagedImageTest : public testing::TestWithParam<Damage> {};

// Every damage, checked whole, must be refused. A refused image leaves the lists empty, so even
// the marker word is not found.
TEST_P(DamagedImageTest, IsRefusedAndFindsNothing) {
    const Damage& damage = GetParam();
    EditableImage image(*AgentImage());
    // Several damages edit Group(0), so the image must have at least one group.
    ASSERT_GT(image.Root().groups.count, 0u) << "the rows give the automaton words";
    damage.apply(image);
    if (damage.reseal) {
        image.Reseal();
    }
    FilterLists lists;
    // PSVD covers every category that the rows use.
    EXPECT_FALSE(lists.UseCompiled(image.Image(), "PSVD"));
    std::string category;
    EXPECT_FALSE(lists.FindListedWord(TWordListId::PageWordList, "kot", category));
    EXPECT_FALSE(
        lists.FindListedWord(TWordListId::QueryWordList, "vigilor-stronazablokowana", category));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImageTest, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// The texts of the page cases in every encoding, and each listed word alone.
std::vector<std::string> SearchedTexts() {
    // The 14 page cases and the 12 row words, each in three encodings: 78 texts in all.
    std::vector<std::string> texts;
    for (const PageCase& c : kPages) {
        for (Encoding encoding : {Encoding::Windows1250, Encoding::Iso88592, Encoding::Utf8}) {
            texts.push_back(Encoded(c.text, encoding));
        }
    }
    for (const std::string& row : kRows) {
        std::string word = row.substr(0, row.find('\t'));
        for (Encoding encoding : {Encoding::Windows1250, Encoding::Iso88592, Encoding::Utf8}) {
            texts.push_back(Encoded(word, encoding));
        }
    }
    return texts;
}

class DamagedRootWrittenImageTest : public testing::TestWithParam<Damage> {};

// Without the whole check the same damages are refused where the image's
// prefix or a table's place shows them, and otherwise met by the search:
// every text is found as in the intact image or, where the search met the
// damage, found with no category (blocked), never let through. (Some damages
// lie where no search of these texts goes.)
TEST_P(DamagedRootWrittenImageTest, IsRefusedOrBlocksWhereTheSearchMeetsTheDamage) {
    const Damage& damage = GetParam();
    FilterLists intact;
    // The intact reference is also loaded as root-written, so both take the same path.
    ASSERT_TRUE(intact.UseCompiled(EditableImage(*AgentImage()).RootWrittenImage(), "PSVD"));
    EditableImage image(*AgentImage());
    damage.apply(image);
    FilterLists lists;
    if (!lists.UseCompiled(image.RootWrittenImage(), "PSVD")) {
        return;
    }
    for (const std::string& text : SearchedTexts()) {
        for (TWordListId list : {TWordListId::PageWordList, TWordListId::QueryWordList}) {
            Verdict verdict = Search(lists, list, text);
            // Only found-without-category may differ from the intact image. Any other verdict,
            // including not found, must be exactly the intact one.
            if (verdict != Verdict{true, ""}) {
                EXPECT_EQ(verdict, Search(intact, list, text)) << text;
            }
        }
    }
}

// Damaged entries of the word table and of the lists, each met by the search
// of a listed word: that search blocks (found, no category), the others find
// what they found.
TEST(CompiledWordListTest, ADamagedEntryThatASearchMeetsBlocksTheText) {
    // Three damages that a listed word's search meets: an occurrence of list 0, an entry's
    // category in list 0, and the first word's span.
    const std::vector<std::function<void(EditableImage&)>> damages = {
        [](EditableImage& m) {
            auto l = m.List(0);
            m.SetItem(l.occurrences, 0, static_cast<std::uint32_t>(l.entryCategory.count));
        },
        [](EditableImage& m) {
            auto l = m.List(0);
            m.SetItem(l.entryCategory, 0, static_cast<std::uint32_t>(l.categorySpans.count));
        },
        [](EditableImage& m) {
            m.SetItem(m.Root().wordSpans, 0, WordMatcher::Span{0, 1u << 30});
        },
    };
    FilterLists intact;
    ASSERT_TRUE(intact.UseCompiled(AgentImage(), "PSVD"));
    for (std::size_t d = 0; d < damages.size(); ++d) {
        EditableImage image(*AgentImage());
        damages[d](image);
        FilterLists lists;
        // As root-written, the damaged image is accepted, because these damages lie inside tables
        // and not in the prefix.
        ASSERT_TRUE(lists.UseCompiled(image.RootWrittenImage(), "PSVD")) << d;
        int blocked = 0;
        for (const std::string& text : SearchedTexts()) {
            Verdict verdict = Search(lists, TWordListId::PageWordList, text);
            if (verdict == Verdict{true, ""}) {
                ++blocked;
            } else {
                EXPECT_EQ(verdict, Search(intact, TWordListId::PageWordList, text)) << d << text;
            }
        }
        // At least one text must meet the damage and be blocked.
        EXPECT_GT(blocked, 0) << d;
        // The same bytes given as an ordinary image go through the whole check and are refused.
        EXPECT_FALSE(FilterLists().UseCompiled(image.Image(), "PSVD")) << "checked whole: " << d;
    }
}

// Those only the checksum of the whole check sees are left out.
std::vector<Damage> DamagesOfIndexes() {
    // Damages only the checksum reveals would be accepted without the whole check and never met by
    // a search, so they are left out.
    std::vector<Damage> damages;
    std::copy_if(std::begin(kDamages), std::end(kDamages), std::back_inserter(damages),
                 [](const Damage& d) { return !d.checksumOnly; });
    return damages;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedRootWrittenImageTest,
                         testing::ValuesIn(DamagesOfIndexes()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompiledWordListTest, TheIntactImageResealedIsStillUsed) {
    EditableImage image(*AgentImage());
    // Resealing unchanged bytes reproduces the agent's checksum, so the image must still be used.
    image.Reseal();
    FilterLists lists;
    ASSERT_TRUE(lists.UseCompiled(image.Image(), "P"));
    std::string category;
    EXPECT_TRUE(lists.FindListedWord(TWordListId::PageWordList, "kot", category));
}

// Random bytes of the tables changed, the checksum made to fit: the image is
// refused or searched, and a search neither reads outside it (the sanitizer
// build) nor loops (the test's time limit); checked whole, and as a file only
// root can have written (checked where the search reads).
TEST(CompiledWordListTest, RandomlyDamagedTablesNeverBreakTheSearch) {
    const EditableImage intact(*AgentImage());
    const std::size_t size = intact.Size();
    const std::vector<std::string> texts = {"kot",
                                            "wąż i żółw",
                                            "gra 3d",
                                            "czerwony kapturek",
                                            "a-b-a-b",
                                            "pół-żartem bąk",
                                            platform::ToCp1250("źdźbło ŻABA"),
                                            std::string(300, 'a') + " " + std::string(40, '-')};
    // A fixed seed makes the 3000 rounds the same on every run.
    std::mt19937 random(2026);
    int refused = 0;
    int searched = 0;
    int searchedRootWritten = 0;
    for (int round = 0; round < 3000; ++round) {
        EditableImage image = intact;
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
            std::uint64_t at = sizeof(ImagePrefix) + random() % (size - sizeof(ImagePrefix));
            image.Set(at, static_cast<std::uint8_t>(random()));
        }
        image.Reseal();
        for (bool rootWritten : {false, true}) {
            FilterLists lists;
            if (!lists.UseCompiled(rootWritten ? image.RootWrittenImage() : image.Image(),
                                   "PSVD")) {
                // Refusals are counted only for the whole check. For root-written images they are
                // expected to be rarer.
                refused += rootWritten ? 0 : 1;
                continue;
            }
            ++(rootWritten ? searchedRootWritten : searched);
            std::string category;
            for (const std::string& text : texts) {
                // The results are ignored: these calls must only stay inside the image and end.
                lists.FindListedWord(TWordListId::PageWordList, text, category);
                lists.FindListedWord(TWordListId::QueryWordList, text, category);
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(searched, 0);
    // Without the whole check, more damaged images get as far as being searched.
    EXPECT_GT(searchedRootWritten, searched) << "fewer damages are seen before a search";
}

TEST(CompiledWordListTest, AnEmptyWordTableGivesAnImageWithTheMarkerOnly) {
    FilterLists every;
    // An empty word text still gives an image that can be used: it holds no word, but the query
    // list still finds the marker.
    every.AddEveryWordFileText("", kWordListKey);
    FilterLists lists;
    ASSERT_TRUE(lists.UseCompiled(every.CompiledList(), "PSVD"));
    std::string category;
    EXPECT_FALSE(lists.FindListedWord(TWordListId::PageWordList, "kot", category));
    EXPECT_TRUE(
        lists.FindListedWord(TWordListId::QueryWordList, "vigilor-stronazablokowana", category));
}

} // namespace
} // namespace netfilter

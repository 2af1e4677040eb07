// Loading the word lists for a user: command 1 asks for the compiled list,
// which is mapped and searched in place; an agent that writes "words.tmp"
// instead, and a compiled list that is missing, damaged, foreign or may have
// been written by another user than root, give the lists of "words.tmp" as
// before.
#include "foundation/core/AgentChannel.h"
#include "netfilter/entry/AgentCalls.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/wordsearch/FilterLists.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "tests/common/AsNobody.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace netfilter::testing_support {
namespace {

// Adds file and command helpers to AgentFixture. A test writes the compiled list where the filter
// looks for it, scripts the agent's answers, calls CheckUser, and then reads the lists the filter
// built and the commands it sent.
class CompiledListLoadTest : public AgentFixture {
protected:
    std::string CompiledFile() const {
        // The compiled list lives in the install folder's Data subfolder under the shared file
        // name, the same place the agent writes it.
        return install + "Data/" + foundation::kCompiledWordListFileName;
    }

    // Three rows in categories P, S and V. The third row carries an extra field, M.
    static std::string Rows() { return WordFile({"kot\tP\t", "pies\tS\t", "mysz\tV\tM"}); }

    // What the agent writes: every row, every category.
    void WriteCompiledList() {
        // AddEveryWordFileText keeps every row whatever the profile. The image therefore holds all
        // categories, and each profile picks its own at load time.
        FilterLists every;
        every.AddEveryWordFileText(Rows(), Lib().WordListKey);
        std::shared_ptr<const ImageBytes> image = every.CompiledList();
        std::span<const std::byte> bytes = image->Bytes();
        // The image's bytes are written verbatim, exactly as the agent would write them.
        std::ofstream(CompiledFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    std::string WordSource() {
        std::string path = sandbox.Root() + "/words.src";
        // The same rows as a plain word file, whose path the scripted agent answers with "words=".
        std::ofstream(path, std::ios::binary) << Rows();
        return path;
    }

    // The profile blocks P and V: kot in pages, mysz in queries only.
    void ExpectListsOfTheProfile() {
        std::shared_ptr<const FilterLists> lists = CurrentLists();
        std::string category;
        EXPECT_TRUE(lists->FindListedWord(TWordListId::PageWordList, "maly kot", category));
        EXPECT_EQ(category, "P");
        EXPECT_FALSE(lists->FindListedWord(TWordListId::PageWordList, "pies", category));
        EXPECT_FALSE(lists->FindListedWord(TWordListId::PageWordList, "mysz", category));
        EXPECT_TRUE(lists->FindListedWord(TWordListId::QueryWordList, "q=mysz", category));
        EXPECT_EQ(category, "V");
        // Falling back to the word file must stay silent: no error flag is set and no message box
        // is shown.
        EXPECT_FALSE(Lib().FilterErrorFlag);
        EXPECT_TRUE(MessageBoxCaptions().empty()) << LastErrorText();
    }

    std::vector<std::string> WordListRequests() const {
        std::vector<std::string> requests;
        for (const std::string& line : AgentCommands())
            if (line.rfind("1 ", 0) == 0)
                requests.push_back(line);
        return requests;
    }
};

TEST_F(CompiledListLoadTest, TheCompiledListIsUsedInPlaceWithoutTheWordFile) {
    WriteCompiledList();
    // One answer for command 12 gives the user and the profile PV, and one answer for command 1
    // reports result=1 without a word file.
    SetAgentTable({"12 user=7 name=Ala restr=PV", "1 result=1"});
    Attach();
    ASSERT_TRUE(CheckUser());
    ExpectListsOfTheProfile();
    // Only the request for the compiled list is sent, because the mapped file sufficed.
    EXPECT_EQ(WordListRequests(), std::vector<std::string>{"1 0 1 |"});
    EXPECT_TRUE(std::filesystem::exists(CompiledFile())) << "the agent's file stays";
}

// The same file serves another profile: only the categories change.
TEST_F(CompiledListLoadTest, ANewUserSearchesTheSameFileWithOtherCategories) {
    WriteCompiledList();
    SetAgentTable({"12 user=7 name=Ala restr=PV", "1 result=1"});
    Attach();
    ASSERT_TRUE(CheckUser());
    // Changing the user id and restrictions in the block makes the second CheckUser load lists
    // again, now for profile S.
    Block().FUserId = 8;
    Block().FContentRestr.Set("S");
    ASSERT_TRUE(CheckUser());
    std::string category;
    EXPECT_TRUE(CurrentLists()->FindListedWord(TWordListId::PageWordList, "pies", category));
    EXPECT_EQ(category, "S");
    EXPECT_FALSE(CurrentLists()->FindListedWord(TWordListId::PageWordList, "kot", category));
    // One request per load: the second user also asks for the compiled list and finds the same
    // file.
    EXPECT_EQ(WordListRequests().size(), 2u);
}

using ::testing_support::kNobody;

// A way to spoil the compiled file after it has been written. The name labels the generated test.
struct RefusedCase {
    const char* name;
    void (*damage)(const std::string& file);
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

const RefusedCase kRefused[] = {
    {"Missing", [](const std::string& file) { std::filesystem::remove(file); }},
    {"Truncated",
     [](const std::string& file) {
         // The file is cut to a third of its size, so the image's tables reach past its end.
         std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
     }},
    {"Empty", [](const std::string& file) { std::filesystem::resize_file(file, 0); }},
    {"Foreign",
     [](const std::string& file) {
         // 4096 bytes of one letter: the right size class for a file, but no image prefix.
         std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, 'v');
     }},
    {"AFolder",
     [](const std::string& file) {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
     }},
    {"ALink",
     [](const std::string& file) {
         // The target holds the intact image. Only the link itself makes the filter refuse it.
         std::filesystem::rename(file, file + ".real");
         std::filesystem::create_symlink(file + ".real", file);
     }},
    // Only root can have written a file that is used without a whole check.
    {"WritableByOthers",
     [](const std::string& file) {
         std::filesystem::permissions(file, std::filesystem::perms::others_write,
                                      std::filesystem::perm_options::add);
     }},
    {"OwnedByAnotherUser",
     [](const std::string& file) { ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0); }},
    {"InAFolderOthersMayWrite",
     [](const std::string& file) {
         // Group write permission on the Data folder lets others replace the file, although its
         // own mode is unchanged.
         std::filesystem::permissions(std::filesystem::path(file).parent_path(),
                                      std::filesystem::perms::group_write,
                                      std::filesystem::perm_options::add);
     }},
};

class RefusedCompiledListTest : public CompiledListLoadTest,
                                public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCompiledListTest, TheWordFileIsAskedForAndUsedInstead) {
    WriteCompiledList();
    GetParam().damage(CompiledFile());
    SetAgentTable({"12 user=7 name=Ala restr=PV", "1 result=1 words=" + WordSource()});
    Attach();
    ASSERT_TRUE(CheckUser());
    ExpectListsOfTheProfile();
    // First the compiled list is asked for, then, after it is refused, the word file with "1 0 0
    // |".
    EXPECT_EQ(WordListRequests(), (std::vector<std::string>{"1 0 1 |", "1 0 0 |"}));
    EXPECT_FALSE(std::filesystem::exists(install + "Data/words.tmp")) << "read, then removed";
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedCompiledListTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// An agent that knows only "words.tmp" answers 0 and writes the file: one
// request, the file's lists.
TEST_F(CompiledListLoadTest, AnAgentWithoutCompiledListsStillGivesTheWordFile) {
    // The answer to command 1 has no result field. The filter takes the word file from this single
    // answer and sends no second request.
    SetAgentTable({"12 user=7 name=Ala restr=PV", "1 words=" + WordSource()});
    Attach();
    ASSERT_TRUE(CheckUser());
    ExpectListsOfTheProfile();
    EXPECT_EQ(WordListRequests(), std::vector<std::string>{"1 0 1 |"});
}

} // namespace
} // namespace netfilter::testing_support

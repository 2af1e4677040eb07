// Address lookup and word-list export of the agent program.
#include "foundation/core/AgentChannel.h"
#include "netfilter/wordsearch/FilterLists.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/Table.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/FileText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using foundation::AgentReplyHandled;
using foundation::kCompiledWordListFileName;
using foundation::kCompiledWordListReady;
using foundation::kCompiledWordListRequest;
using platform::db::Access;
using platform::db::Table;

// One row of the url or userurl table: host, path and document to match, the category handed back,
// and allow, which decides whether a match permits or blocks the address.
struct ListedAddress {
    std::string host, path, document, category;
    bool allow;
};

// Appends and posts the rows one at a time, then flushes, so that they are written before the
// agent is started.
void AddAddresses(platform::db::Database& database, const std::string& table,
                  const std::vector<ListedAddress>& rows) {
    Table addresses(database, table, Access::ReadWrite);
    for (const ListedAddress& row : rows) {
        addresses.Append();
        addresses.FieldByName("host").SetAsString(row.host);
        addresses.FieldByName("path").SetAsString(row.path);
        addresses.FieldByName("document").SetAsString(row.document);
        addresses.FieldByName("category").SetAsString(row.category);
        addresses.FieldByName("allow").SetAsBoolean(row.allow);
        addresses.Post();
    }
    addresses.FlushBuffers();
}

// One lookup: the address sent in FParam1, the FResult expected (0 when no row matches, 1 when a
// match blocks, 2 when it allows, as the cases below show) and the category expected back in
// FParam2.
struct LookupCase {
    std::string address;
    int answer;
    std::string category;
};

// Lets gtest name a failing case by its address.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.address;
}

class LookupTest : public ::testing::TestWithParam<LookupCase> {
protected:
    // One installation serves every case. The shipped rows go into url and the parent's into
    // userurl before the agent starts, so every case reads the same data. The bare "test" row with
    // category D matches any .test host that no other row names.
    static void SetUpTestSuite() {
        install = new AgentInstallation;
        auto database = install->OpenDatabase();
        AddAddresses(*database, "url",
                     {{"zakazane.test", "", "", "P", false},
                      {"oba.test", "", "", "S", false},
                      {"sciezka.test", "/gry/", "", "V", false},
                      {"sciezka.test", "/gry/", "dobra.html", "V", true},
                      {"test", "", "", "D", false},
                      {"dozwolone.test", "", "", "", true}});
        AddAddresses(*database, "userurl",
                     {{"oba.test", "", "", "P", true},
                      {"rodzic.test", "/x/", "", "S", false},
                      {"dozwolone.test", "", "", "V", false}});
        install->StartAgent();
    }
    // Runs after the last case and deletes the installation shared by all of them.
    static void TearDownTestSuite() {
        delete install;
        install = nullptr;
    }
    static AgentInstallation* install;
};

AgentInstallation* LookupTest::install = nullptr;

TEST_P(LookupTest, AnswersFromTheParentsListBeforeTheShippedList) {
    const LookupCase& c = GetParam();
    // FParam2 starts as "stale", so a case that expects an empty category shows that the agent
    // wrote it and did not leave the old text.
    install->Block().FParam1.Set(c.address);
    install->Block().FParam2.Set("stale");
    ASSERT_EQ(install->Send(acCanOpenURL), AgentReplyHandled);
    EXPECT_EQ(install->Block().FResult, c.answer) << c.address;
    EXPECT_EQ(install->Block().FParam2.Get(), c.category) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LookupTest,
    ::testing::Values(LookupCase{"http://zakazane.test/", 1, "P"},
                      LookupCase{"http://WWW.Zakazane.TEST/a/b/c.html", 1, "P"},
                      LookupCase{"http://sub.zakazane.test/x", 1, "P"},
                      LookupCase{"zakazane.test/bez/protokolu.html", 1, "P"},
                      LookupCase{"http://oba.test/", 2, "P"},       // the parent's "allowed" wins
                      LookupCase{"http://dozwolone.test/", 1, "V"}, // the parent's block wins
                      LookupCase{"http://rodzic.test/x/y.html", 1,
                                 "S"},                                // path without the document
                      LookupCase{"http://rodzic.test/inna/", 1, "D"}, // only the shipped TLD row
                      LookupCase{"http://sciezka.test/gry/dobra.html", 2, "V"},
                      LookupCase{"http://sciezka.test/gry/zla.html", 1, "V"},
                      LookupCase{"http://cokolwiek.test/", 1, "D"}, // a top-level domain row
                      LookupCase{"http://nieznany.pl/", 0, ""}, LookupCase{"http:///", 0, ""}));

// Inverse of the scramble: hex digits to bytes, XOR-ed with the key.
std::string Decode(const std::string& line, const std::string& key) {
    std::string text;
    // Each byte comes from two hex digits, so i steps by 2 and the byte's index is i/2. The key
    // repeats every key.size() bytes: with the 12-byte key asserted below, byte 12 (i = 24) uses
    // key[0] again. A lone last digit is dropped by the i + 1 < size condition.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
        char byte = static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        text += static_cast<char>(byte ^ key[(i / 2) % key.size()]);
    }
    return text;
}

// rfind at position 0 only tests whether the line starts with "name=". The first such line wins,
// and a missing name gives an empty string, which the key size assertion then catches.
std::string SettingsValue(const std::string& name) {
    std::ifstream in(testing_support::SourcePath("data/settings/Settings.ini"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + "=", 0) == 0)
            return line.substr(name.size() + 1);
    return {};
}

TEST(WordListTest, ExportedFileDecodesBackToTheWordTable) {
    AgentInstallation install;
    install.StartAgent();
    // Both texts start non-empty so the test shows that the export clears them. FParam is not the
    // compiled-list request, so the plain words.tmp export is the one expected.
    install.Block().FParam1.Set("stare");
    install.Block().FParam2.Set("dane");
    install.Block().FParam = 9;
    ASSERT_EQ(install.Send(acExportWordList), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0);
    EXPECT_EQ(install.Block().FParam1.Get(), "");
    EXPECT_EQ(install.Block().FParam2.Get(), "");

    std::istringstream content(testing_support::ReadFile(install.DataDir() + "words.tmp"));
    std::string key = SettingsValue("WordListKey");
    ASSERT_EQ(key.size(), 12u);

    auto database = install.OpenDatabase();
    Table words(*database, "word", Access::ReadOnly);
    ASSERT_GT(words.RecordCount(), 0);
    std::string expected;
    // The expected text is each word row's word, category and flag joined by tabs, converted to
    // CP1250, one line per row in table order; the file must decode to exactly these lines in this
    // order.
    for (words.First(); !words.Eof(); words.Next())
        expected += platform::ToCp1250(words.FieldByName("word").AsString() + "\t" +
                                       words.FieldByName("category").AsString() + "\t" +
                                       words.FieldByName("flag").AsString()) +
                    "\n";
    std::string decoded;
    std::string line;
    while (std::getline(content, line)) {
        // getline removes only the LF, so each line must still end in a CR, which is checked and
        // dropped before decoding.
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "lines end CR LF";
        line.pop_back();
        decoded += Decode(line, key) + "\n";
    }
    EXPECT_EQ(decoded, expected);
}

// Removing words.tmp after reading it means the next call only passes if that request wrote the
// file again.
std::string ExportedText(AgentInstallation& install) {
    EXPECT_EQ(install.Send(acExportWordList), AgentReplyHandled);
    std::string content = testing_support::ReadFile(install.DataDir() + "words.tmp");
    std::filesystem::remove(install.DataDir() + "words.tmp");
    return content;
}

// The agent keeps the export between requests; a word the console adds
// meanwhile (another program's commit) is in the next one, and every request
// writes the file again (the filter removes it after reading).
TEST(WordListTest, AWordAnotherProgramAddsIsInTheNextExport) {
    AgentInstallation install;
    install.StartAgent();
    std::string key = SettingsValue("WordListKey");
    std::string first = ExportedText(install);
    ASSERT_FALSE(first.empty());
    // Two requests with no change to the words give the same bytes.
    EXPECT_EQ(ExportedText(install), first);
    {
        auto database = install.OpenDatabase();
        Table words(*database, "word", Access::ReadWrite);
        words.Append();
        words.FieldByName("word").SetAsString("źdźbłowiec");
        words.FieldByName("category").SetAsString("V");
        words.Post();
    }
    std::string second = ExportedText(install);
    std::istringstream lines(second);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(Decode(line.substr(0, line.size() - 1), key));
    EXPECT_NE(std::find(rows.begin(), rows.end(), platform::ToCp1250("źdźbłowiec\tV\t")),
              rows.end());
    // Each byte becomes two hex digits and each line adds CR LF. The new row is "źdźbłowiec", a
    // tab, "V" and a tab, 13 bytes in CP1250, so the file grows by 26 + 2 = 28 bytes.
    EXPECT_EQ(second.size(), first.size() + 2 * platform::ToCp1250("źdźbłowiec\tV\t").size() + 2);
}

TEST(WordListTest, EmptyWordTableGivesAnEmptyFile) {
    AgentInstallation install;
    {
        auto database = install.OpenDatabase();
        // The words are emptied before the agent starts, so the export has no rows and must still
        // write the file, zero bytes long.
        Table words(*database, "word", Access::ReadWrite, true);
        words.EmptyTable();
    }
    install.StartAgent();
    ASSERT_EQ(install.Send(acExportWordList), AgentReplyHandled);
    EXPECT_EQ(std::filesystem::file_size(install.DataDir() + "words.tmp"), 0u);
}

// Command 1 with FParam 1: the compiled list of every row in Data/, no
// "words.tmp". Asked again it stays the same file; after another program's
// commit, or when something else took its place, it is written anew.
struct CompiledList {
    // ready is whether FResult equals kCompiledWordListReady; status comes from lstat, which
    // describes the path itself; lists shares ownership of the loaded image, so an earlier result
    // can still be searched after the file is replaced.
    bool ready = false;
    struct stat status {};
    std::shared_ptr<const netfilter::FilterLists> lists;
};

// restr lists the categories that block. Comparing "PS" with "PSVD" below shows that a word of
// category V is found only when V is among them.
CompiledList AskCompiled(AgentInstallation& install, const std::string& restr) {
    CompiledList got;
    install.Block().FParam = kCompiledWordListRequest;
    EXPECT_EQ(install.Send(acExportWordList), AgentReplyHandled);
    got.ready = install.Block().FResult == kCompiledWordListReady;
    std::string file = install.DataDir() + kCompiledWordListFileName;
    EXPECT_EQ(::lstat(file.c_str(), &got.status), 0);
    std::string error;
    auto lists = std::make_shared<netfilter::FilterLists>();
    EXPECT_TRUE(lists->UseCompiled(netfilter::MapImageFile(file, 1u << 28, error), restr)) << error;
    got.lists = lists;
    return got;
}

// Looks the text up in the page word list after converting it to CP1250; the category found is
// ignored.
bool Finds(const CompiledList& list, const std::string& utf8Text) {
    std::string category;
    return list.lists->FindListedWord(netfilter::TWordListId::PageWordList,
                                      platform::ToCp1250(utf8Text), category);
}

TEST(WordListTest, TheCompiledListIsWrittenOncePerChangeOfTheWords) {
    AgentInstallation install;
    install.StartAgent();
    CompiledList first = AskCompiled(install, "PSVD");
    ASSERT_TRUE(first.ready);
    EXPECT_FALSE(std::filesystem::exists(install.DataDir() + "words.tmp"));
    EXPECT_TRUE(S_ISREG(first.status.st_mode));
    // Mode 0644 and owner uid 0 let other users read the file but not change it.
    EXPECT_EQ(first.status.st_mode & 07777, 0644u) << "read-only for the child's programs";
    EXPECT_EQ(first.status.st_uid, 0u);
    EXPECT_FALSE(Finds(first, "źdźbłowiec"));

    CompiledList again = AskCompiled(install, "PSVD");
    // The same inode and the same nanoseconds of mtime show that the second request did not write
    // the file again.
    EXPECT_EQ(again.status.st_ino, first.status.st_ino) << "not written again";
    EXPECT_EQ(again.status.st_mtim.tv_nsec, first.status.st_mtim.tv_nsec);
    {
        auto database = install.OpenDatabase();
        Table words(*database, "word", Access::ReadWrite);
        words.Append();
        words.FieldByName("word").SetAsString("źdźbłowiec");
        words.FieldByName("category").SetAsString("V");
        words.Post();
    }
    CompiledList changed = AskCompiled(install, "PSVD");
    // A new inode after the commit shows the file was replaced rather than rewritten in place,
    // which is why the first mapping still lacks the word at the last check below.
    EXPECT_NE(changed.status.st_ino, first.status.st_ino);
    EXPECT_TRUE(Finds(changed, "to źdźbłowiec"));
    EXPECT_FALSE(Finds(AskCompiled(install, "PS"), "to źdźbłowiec")) << "V is not blocked";
    EXPECT_FALSE(Finds(first, "to źdźbłowiec")) << "the former mapping is intact";

    // Overwrites the file in place with other bytes; the next request must notice this and write
    // the compiled list anew.
    std::ofstream(install.DataDir() + kCompiledWordListFileName, std::ios::trunc) << "obce";
    EXPECT_TRUE(Finds(AskCompiled(install, "PSVD"), "to źdźbłowiec")) << "written anew";
}

} // namespace

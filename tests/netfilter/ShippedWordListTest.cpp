// The shipped word list over real Polish text: the list the installation
// ships (the database built from data/db, exported and compiled as the agent
// does), each page fetched through the filter's scan of a response with the
// charset it declares.
#include "agent/WordListExport.h"
#include "netfilter/entry/ResponseInspection.h"
#include "netfilter/entry/SocketStates.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "netfilter/wordsearch/WholeWord.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/registry/SystemSettings.h"
#include "tests/netfilter/FilterTestSupport.h"
#include "tests/netfilter/PageEncodings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace netfilter::testing_support {
namespace {

namespace fs = std::filesystem;
using netfilter_test::Encoded;
using netfilter_test::Encoding;
using ::testing_support::SourcePath;

struct ListedWord {
    std::string word; // UTF-8
    std::string category;
    std::string flag;
};

// The charset a page's file name ends with ("name.iso-8859-2.html"), which
// its meta element declares too.
const std::map<std::string, Encoding> kCharsets = {{"utf-8", Encoding::Utf8},
                                                   {"iso-8859-2", Encoding::Iso88592},
                                                   {"windows-1250", Encoding::Windows1250}};

// The pages of the corpus that a listed word blocks in the sense the list
// means, and that word, its only one on the page: a chapter of a set book
// tells of a murder.
const std::map<std::string, std::string> kMeantBlocks = {
    {"literature/sienkiewicz-quo-vadis-1.iso-8859-2.html", "zamordować"},
    {"literature/sienkiewicz-quo-vadis-2.windows-1250.html", "morderstwa"},
    {"literature/sienkiewicz-quo-vadis-3.utf-8.html", "zabójstwo"},
};

struct CorpusPage {
    std::string name; // relative to the corpus folder
    std::string charset;
    Encoding encoding;
    std::string body;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<CorpusPage>& Corpus() {
    static const std::vector<CorpusPage> pages = [] {
        const fs::path root = SourcePath("tests/netfilter/corpus");
        std::vector<CorpusPage> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path path = entry.path();
            if (path.extension() != ".html")
                continue;
            const std::string charset = path.stem().extension().string().substr(1);
            auto encoding = kCharsets.find(charset);
            if (encoding == kCharsets.end()) {
                ADD_FAILURE() << path << " names no charset of a page";
                continue;
            }
            found.push_back(
                {fs::relative(path, root).string(), charset, encoding->second, ReadFile(path)});
        }
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        return found;
    }();
    return pages;
}

class ShippedWordListTest : public FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        LogInChild();
        const std::string dbDir = install + "DB";
        fs::copy_file(std::string(VIGILOR_SHIPPED_DB) + "/vigilor.db", dbDir + "/vigilor.db");
        // The fixture installed the shipped secrets, the database's password
        // among them.
        platform::db::Database database(dbDir,
                                        platform::ReadInstallSecret("DatabasePassword").value());
        platform::db::Table words(database, "word", platform::db::Access::ReadOnly);
        words.First();
        for (int row = 0, count = words.RecordCount(); row < count; ++row, words.Next()) {
            listed.push_back({words.FieldByName("word").AsString(),
                              words.FieldByName("category").AsString(),
                              words.FieldByName("flag").AsString()});
        }
        const std::string compiled = install + "Data/words.bin";
        agent::TWordListExport().ExportCompiled(database, words, Lib().WordListKey, compiled);
        std::string error;
        auto lists = std::make_shared<FilterLists>();
        ASSERT_TRUE(lists->UseCompiled(MapImageFile(compiled, 1u << 24, error), "PSVD")) << error;
        ReplaceLists(lists);
        Lib().BlockPageTemplates[bpBlocked] = kNotice;
        Lib().BlockPageTemplates[bpInPage] = kNotice;
    }
    void TearDown() override {
        ReleaseResponse(context);
        FilterFixture::TearDown();
    }

    // What the program gets of the page as a server sends it, through the
    // filter's receives.
    std::string Fetch(const std::string& charset, const std::string& body) {
        SetFilterState(context, fsScanPage);
        context.FScanned = 0;
        const std::string response =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=" + charset +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // The network's reads, a packet's data each; the program reads until
        // the filter has nothing more for it.
        constexpr std::size_t kRead = 1400;
        std::string program;
        std::size_t sent = 0;
        for (int step = 0; step < 100000; ++step) {
            std::int32_t count = 0;
            if (WSPRecv(&context, &buffer.wsabuf, 1, &count) == 0) {
                if (count == 0)
                    return Ended(program);
                program += buffer.Text(count);
                continue;
            }
            const std::int32_t room = count;
            const bool networkEnded = sent == response.size();
            count = buffer.Receive(response.substr(sent, kRead), room);
            sent += static_cast<std::size_t>(count);
            buffer.Check(context, room, count);
            if (networkEnded && count == 0)
                return Ended(program);
            program += buffer.Text(count);
        }
        ADD_FAILURE() << "the receives never ended";
        return Ended(program);
    }
    std::string Ended(const std::string& program) {
        ReleaseResponse(context);
        return program;
    }
    // The program got a block notice instead of the whole page.
    bool Blocked(const std::string& charset, const std::string& body) {
        return Fetch(charset, body).find(kNotice) != std::string::npos;
    }

    // The listed words of page text whole in the page.
    std::vector<std::string> WordsIn(const CorpusPage& page) const {
        std::vector<std::string> words;
        const std::string lowered = AnsiLowerCase(page.body);
        for (const ListedWord& w : listed) {
            if (w.flag.empty() &&
                ContainsWholeWord(AnsiLowerCase(Encoded(w.word, page.encoding)), lowered))
                words.push_back(w.word);
        }
        return words;
    }

    static constexpr const char* kNotice = "VIGILOR-NOTICE";
    std::vector<ListedWord> listed;
    SocketFilterContext context{};
    ReceiveBuffer buffer{4096};
};

TEST_F(ShippedWordListTest, OnlyThePagesWithAWordInTheMeantSenseAreBlocked) {
    const auto& pages = Corpus();
    ASSERT_FALSE(pages.empty());
    for (const CorpusPage& page : pages) {
        const std::string program = Fetch(page.charset, page.body);
        const std::vector<std::string> words = WordsIn(page);
        auto meant = kMeantBlocks.find(page.name);
        if (meant == kMeantBlocks.end()) {
            EXPECT_EQ(program.find(kNotice), std::string::npos)
                << page.name << " blocked; listed words in it: " << ::testing::PrintToString(words);
            EXPECT_TRUE(program.ends_with("\r\n\r\n" + page.body)) << page.name << " came cut";
        } else {
            EXPECT_NE(program.find(kNotice), std::string::npos) << page.name << " not blocked";
            EXPECT_EQ(words, std::vector<std::string>{meant->second}) << page.name;
        }
    }
    for (const auto& [name, word] : kMeantBlocks) {
        EXPECT_TRUE(std::any_of(pages.begin(), pages.end(),
                                [&](const CorpusPage& page) { return page.name == name; }))
            << name << " is not in the corpus";
    }
}

// Each listed word put into a page of the corpus in each of the three
// encodings: a word of page text blocks it, a flagged word only from the
// page's meta keywords.
TEST_F(ShippedWordListTest, EachListedWordBlocksAPageWhereItCounts) {
    std::map<Encoding, std::vector<const CorpusPage*>> byEncoding;
    for (const CorpusPage& page : Corpus()) {
        if (!kMeantBlocks.contains(page.name))
            byEncoding[page.encoding].push_back(&page);
    }
    ASSERT_EQ(byEncoding.size(), kCharsets.size());
    ASSERT_FALSE(listed.empty());
    std::size_t next = 0;
    for (const ListedWord& w : listed) {
        ASSERT_TRUE(w.flag.empty() || w.flag == "M") << w.word;
        for (const auto& [encoding, pages] : byEncoding) {
            const CorpusPage& page = *pages[next++ % pages.size()];
            std::string inText = page.body;
            inText.insert(inText.find("<pre>") + 5,
                          Encoded("\nW tekście: " + w.word + ", i dalej.", encoding));
            EXPECT_EQ(Blocked(page.charset, inText), w.flag.empty())
                << "\"" << w.word << "\" (" << w.category << w.flag << ") in the text of "
                << page.name;
            std::string inKeywords = page.body;
            inKeywords.insert(
                inKeywords.find("<title>"),
                Encoded("<meta name=\"keywords\" content=\"szkoła, " + w.word + "\">\n", encoding));
            EXPECT_TRUE(Blocked(page.charset, inKeywords))
                << "\"" << w.word << "\" in the meta keywords of " << page.name;
        }
    }
}

} // namespace
} // namespace netfilter::testing_support

// The shipped help "vigilor.sbd": built from data/help/, it holds a topic for
// every help code that a window of the programs asks for.
#include "data/mkhelp/ShippedHelp.h"

#include "helpdesk/core/HelpPassword.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FileText.h"
#include "tests/helpdesk/HelpCodeScanner.h"
#include "tests/helpdesk/HelpFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace {

namespace fs = std::filesystem;

using helpdesk_test::FindHelpCodes;
using helpdesk_test::HelpCodeScan;
using helpdesk_test::HelpFixture;
using platform::db::Value;
using testing_support::ReadFile;
using testing_support::SourcePath;

// Every program's windows; the help program's own dialogs show no "Pomoc".
const HelpCodeScan kProgramsScan = {{"agent", "console", "foundation", "updater", "helpdesk"},
                                    {"agent", "console", "foundation", "updater"}};

// Scans the name/value pairs of the source tree's Secrets.ini in file order and returns the first
// value whose name is the help database password setting. If no pair has that name, the result is
// an empty string, and the open in SetUp is then expected to fail.
std::string ShippedPassword() {
    for (const auto& [name, value] :
         platform::ReadSettingsFile(SourcePath("data/settings/Secrets.ini")))
        if (name == helpdesk::kHelpDatabasePasswordSetting)
            return value;
    return {};
}

// Creates the parent directories first, so nested fixture paths such as "agent/Tray.cpp" can be
// written into an empty directory. Binary mode keeps each "\n" byte as written, and the default
// open mode replaces any earlier content of the file.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each test opens its own copy of the help file that the build produced, named by
// VIGILOR_SHIPPED_HELP, inside a fresh HelpFixture. The password comes from the source tree's
// Secrets.ini.
class ShippedHelp : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test before anything is copied when the built file is absent; the streamed
        // path shows which location was looked for.
        ASSERT_TRUE(fs::exists(VIGILOR_SHIPPED_HELP)) << VIGILOR_SHIPPED_HELP;
        // A copy: opening a database writes beside it.
        const std::string copy = fixture_.Path("vigilor.sbd");
        // With default options, std::filesystem::copy_file throws when the destination already
        // exists.
        fs::copy_file(VIGILOR_SHIPPED_HELP, copy);
        help_ = std::make_unique<helpdesk::HelpDatabase>(fixture_.AppInfo(), ShippedPassword());
        // Any result other than Opened, for example one caused by a password that does not match,
        // ends the test here.
        ASSERT_EQ(help_->OpenDatabase(copy), helpdesk::OpenResult::Opened);
    }

    HelpFixture fixture_;
    // Members are destroyed in reverse order, so help_ is closed before fixture_ goes away;
    // fixture_ must stay declared first.
    std::unique_ptr<helpdesk::HelpDatabase> help_;
};

TEST_F(ShippedHelp, EveryHelpCodeAWindowAsksForHasATopic) {
    // SourcePath("") is the source root. kProgramsScan limits the scan to the program directories
    // and keeps the help program's own dialog descendants out.
    const auto codes = FindHelpCodes(SourcePath(""), kProgramsScan);
    // Guards against a scan that finds nothing, which would let the loop below pass without
    // checking anything.
    ASSERT_FALSE(codes.empty()) << "the scan of the sources found no help code";
    std::string missing;
    // A negative order from FindTopicOrderByCode means there is no topic. Misses are collected
    // instead of asserted one by one, so a single run lists every missing code with its file:line
    // place.
    for (const auto& [code, place] : codes)
        if (help_->FindTopicOrderByCode(code, false) < 0)
            missing += "\n  \"" + code + "\" asked for at " + place;
    EXPECT_TRUE(missing.empty()) << "the shipped help lacks topics (data/help/index.txt):"
                                 << missing;
}

// Rows are read in "order" and compared position by position with the ReadHelpSource output. The
// i-th source topic must therefore be the i-th topic in order, with the same id, parent, code,
// caption and body.
TEST_F(ShippedHelp, HoldsTheTopicsOfTheSourcesInTheirTree) {
    const auto sources = mkhelp::ReadHelpSource(SourcePath("data/help"));
    auto rows = help_->dbMain().Query("SELECT \"id_topic\", \"parent\", \"code\", \"caption\", "
                                      "\"body\" FROM \"topic\" ORDER BY \"order\"");
    // Checks the counts before indexing, so rows.rows[i] stays in range.
    ASSERT_EQ(rows.rows.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].Code);
        EXPECT_EQ(rows.rows[i][0].Integer(), sources[i].TopicID);
        EXPECT_EQ(rows.rows[i][1].Integer(), sources[i].ParentID);
        EXPECT_EQ(rows.rows[i][2].Text(), sources[i].Code);
        EXPECT_EQ(rows.rows[i][3].Text(), sources[i].Caption);
        EXPECT_EQ(rows.rows[i][4].Text(), sources[i].Body);
        // Every keyword from the index must find this topic's id among the topics returned by
        // TopicsByKeyword.
        for (const auto& keyword : sources[i].Keywords) {
            auto topics = help_->TopicsByKeyword(keyword);
            EXPECT_TRUE(std::any_of(topics.begin(), topics.end(), [&](const auto& t) {
                return t.TopicID == sources[i].TopicID;
            })) << keyword;
        }
    }
    EXPECT_EQ(help_->GetOption("usekeywords"), "True");
}

// Each topic speaks Polish, and every link of it leads to a topic.
TEST_F(ShippedHelp, TopicsArePolishAndTheirLinksLeadToTopics) {
    // The first group captures the href value. The second pattern matches any single one of the
    // listed Polish letters.
    static const std::regex link(R"re(href="([^"]*)")re");
    static const std::regex polish("ą|ć|ę|ł|ń|ó|ś|ź|ż");
    auto rows = help_->dbMain().Query("SELECT \"code\", \"body\" FROM \"topic\"");
    for (const auto& row : rows.rows) {
        const std::string code = row[0].Text();
        const std::string body = row[1].Text();
        // One such letter anywhere in the body is enough to count as Polish.
        EXPECT_TRUE(std::regex_search(body, polish)) << code;
        for (std::sregex_iterator it(body.begin(), body.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1].str();
            // rfind(x, 0) == 0 tests for the "topic:" prefix. The ASSERT stops here because the
            // number parsed below would be meaningless otherwise.
            ASSERT_EQ(target.rfind("topic:", 0), 0u) << code << ": " << target;
            // substr(6) drops the six characters of "topic:"; for example "topic:12" gives 12,
            // whose order must be 0 or more.
            EXPECT_GE(help_->FindTopicOrderByID(std::stoi(target.substr(6))), 0)
                << code << ": " << target;
        }
    }
}

// The scan of the sources finds each way a window asks for a topic.
TEST(HelpCodeScanner, FindsCodesCallsAndTheBaseDialogsDescendants) {
    HelpFixture fixture;
    const fs::path root = fixture.Path("src");
    // A direct ShowHelpTopic call with a literal.
    WriteFile(root / "agent/Tray.cpp", "void F() { ShowHelpTopic(\"idh_Tray\"); }\n");
    // Literals in any expression count, so both branches of the conditional give a code.
    WriteFile(root / "agent/Block.cpp", "std::string T() { return a ? \"idh_A\" : \"idh_B\"; }\n");
    // A .ui file counts too: the href sits in escaped HTML inside a string element.
    WriteFile(root / "console/List.ui", "<string>&lt;a href=\"idh_List\"&gt;więcej</string>\n");
    // Only the literal passed to ShowHelpTopic, even through QStringLiteral, is expected.
    // "frmNoHelp" passed to setText and the identifier kidh_x give no code.
    WriteFile(root / "console/Login.cpp",
              "void L() {\n  variant.ShowHelpTopic(QStringLiteral(\"frmLogin\"));\n"
              "  label->setText(QStringLiteral(\"frmNoHelp\"));\n  kidh_x = 1;\n}\n");
    // T_frmStdDBDlg derives from T_frmStdDlg, so classes derived from it are dialog descendants as
    // well.
    WriteFile(root / "foundation/ui/T_frmStdDBDlg.h",
              "class T_frmStdDBDlg : public T_frmStdDlg {};\n");
    // TfrmOptions is expected as "frmOptions", with its leading T dropped. TfrmPlain derives from
    // T_frmStdForm and gives no code.
    WriteFile(root / "console/Options.h",
              "class TfrmOptions final : public foundation::ui::T_frmStdDBDlg {};\n"
              "class TfrmPlain : public foundation::ui::T_frmStdForm {};\n");
    // helpdesk is in the first list but not the second, and the expected codes have no "frmOwn".
    WriteFile(root / "helpdesk/Own.h", "class TfrmOwn : public T_frmStdDlg {};\n");
    const auto codes = FindHelpCodes(root.string(), {{"agent", "console", "foundation", "helpdesk"},
                                                     {"agent", "console", "foundation"}});
    std::vector<std::string> found;
    for (const auto& [code, place] : codes)
        found.push_back(code);
    // The expected list is in sorted order, which is the order in which codes iterates.
    EXPECT_EQ(found, (std::vector<std::string>{"frmLogin", "frmOptions", "idh_A", "idh_B",
                                               "idh_List", "idh_Tray"}));
    // A place is the path relative to the scan root, a colon and the line number. The
    // ShowHelpTopic call is on the second line of Login.cpp.
    EXPECT_EQ(codes.at("frmLogin"), "console/Login.cpp:2");
    EXPECT_EQ(codes.at("frmOptions"), "console/Options.h:1");
}

// Faults of the sources stop the build, naming the file.
struct SourceFault {
    // Names the test instance through PrintTo and the name generator below.
    const char* name;
    // Text written as index.txt, one "code | caption" line per topic.
    std::string index;
    // Other files of the help directory as name/text pairs.
    std::vector<std::pair<std::string, std::string>> files;
    // A piece of text that the thrown message must contain.
    std::string message;
};

// Lets gtest print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const SourceFault& fault, std::ostream* out) {
    *out << fault.name;
}

class HelpSourceFaults : public ::testing::TestWithParam<SourceFault> {};

// A build that returns normally is a failure. Only std::runtime_error is caught, so any other
// exception escapes and is reported by gtest. In every case the old target must be unchanged and
// no ".building" file may remain.
TEST_P(HelpSourceFaults, StopTheBuildAndLeaveTheOldFile) {
    const SourceFault& fault = GetParam();
    HelpFixture fixture;
    const fs::path dir = fixture.Path("help");
    WriteFile(dir / "index.txt", fault.index);
    for (const auto& [name, text] : fault.files)
        WriteFile(dir / name, text);
    const std::string target = fixture.Path("vigilor.sbd");
    WriteFile(target, "the old file");
    try {
        mkhelp::BuildShippedHelp(dir.string(), target, helpdesk_test::kPassword);
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(fault.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(target), "the old file");
    EXPECT_FALSE(fs::exists(target + ".building"));
}

// The smallest valid topic texts, reused by several cases.
const std::pair<std::string, std::string> kA = {"idh_a.html", "<p>Ala</p>"};
const std::pair<std::string, std::string> kB = {"idh_b.html", "<p>Bolek</p>"};

INSTANTIATE_TEST_SUITE_P(
    Sources, HelpSourceFaults,
    ::testing::Values(
        SourceFault{"MissingText", "idh_a | A\nidh_b | B\n", {kA}, "idh_b.html: missing"},
        SourceFault{"EmptyText", "idh_a | A\n", {{"idh_a.html", " \n"}}, "idh_a.html: empty"},
        SourceFault{"UnknownLink",
                    "idh_a | A\n",
                    {{"idh_a.html", "<a href=\"code:idh_zzz\">x</a>"}},
                    "unknown topic \"idh_zzz\""},
        SourceFault{"RepeatedCode", "idh_a | A\nIDH_A | A2\n", {kA}, "index.txt:2"},
        SourceFault{"SkippedLevel", "idh_a | A\n    idh_b | B\n", {kA, kB}, "index.txt:2"},
        SourceFault{"NoCaption", "# tree\nidh_a\n", {kA}, "index.txt:2"},
        SourceFault{"TextOfNoTopic", "idh_a | A\n", {kA, kB}, "idh_b.html: no topic"},
        SourceFault{"NoTopic", "# nothing\n", {}, "no topic"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids are given in file order from 1, and top-level topics have parent 0. The third column holds
// comma-separated keywords with the blanks around them dropped. The test expects idh_a, which has
// children, to be expanded and the leaf idh_c not to be.
TEST(HelpSource, IndentMakesTheTreeAndCodeLinksBecomeTopicNumbers) {
    HelpFixture fixture;
    const fs::path dir = fixture.Path("help");
    WriteFile(dir / "index.txt", "# top\nidh_a | A | jeden, dwa\n  idh_b | B\n    idh_c | C\n"
                                 "  idh_d | D\nidh_e | E\n");
    for (const char* code : {"idh_a", "idh_b", "idh_c", "idh_d"})
        WriteFile(dir / (std::string(code) + ".html"), "<p>x</p>");
    WriteFile(dir / "idh_e.html", "<a href=\"code:idh_c\">c</a> <a href=\"code:idh_a\">a</a>");
    const auto topics = mkhelp::ReadHelpSource(dir.string());
    ASSERT_EQ(topics.size(), 5u);
    std::vector<std::pair<int, int>> tree;
    for (const auto& topic : topics)
        tree.emplace_back(topic.TopicID, topic.ParentID);
    EXPECT_EQ(tree, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}, {4, 1}, {5, 0}}));
    EXPECT_EQ(topics[0].Keywords, (std::vector<std::string>{"jeden", "dwa"}));
    EXPECT_TRUE(topics[0].Expanded);
    EXPECT_FALSE(topics[2].Expanded);
    // Each "code:" link becomes "topic:" plus the id of that code: idh_c is 3 and idh_a is 1.
    EXPECT_EQ(topics[4].Body, "<a href=\"topic:3\">c</a> <a href=\"topic:1\">a</a>");
}

} // namespace

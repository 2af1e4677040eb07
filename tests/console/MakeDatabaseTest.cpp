// The build tool as set-up scripts and the build run it.
#include "foundation/core/PasswordHash.h"
#include "tests/platform/db/DbTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using db_test::DbSandbox;
using platform::db::Access;
using platform::db::Table;
using testing_support::BuiltBinary;
using testing_support::SourcePath;

// The result of one run of the tool: its exit code, or -1 when the process did not end through a
// normal exit, and everything it wrote to stdout and stderr together.
struct Outcome {
    int exitCode;
    std::string output;
};

// Runs the built vigilor-mkdb through the shell. The arguments are pasted into the command line as
// they are, so every space in them separates two arguments. "2>&1" sends the tool's errors into
// the same pipe, so a test can search one text for both normal output and error messages.
Outcome RunTool(const std::string& arguments) {
    std::string command = BuiltBinary("vigilor-mkdb") + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    Outcome outcome{-1, {}};
    char buffer[512];
    // fgets reads at most 511 characters at a time. A longer line arrives in pieces, but the
    // pieces are joined, so the output still reads as it was written.
    while (std::fgets(buffer, sizeof buffer, pipe))
        outcome.output += buffer;
    int status = ::pclose(pipe);
    // The raw status from pclose is decoded with WIFEXITED/WEXITSTATUS. A run killed by a signal
    // counts as -1, so it can never look like a success (0) or a refusal (1 or 2).
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Starts with a space so it can be appended straight after the other arguments. Every build and
// add-child run in these tests passes the same secrets file from the source tree.
std::string Secrets() {
    return " --secrets " + SourcePath("data/settings/Secrets.ini");
}

// Counts the lines that should become records: lines that are not empty and do not start with '#'.
// For example, a comment line, a blank line and two entries give 2. If the file is missing, the
// stream fails at once and the count is 0.
int DataLines(const std::string& file) {
    std::ifstream in(SourcePath("data/db/" + file));
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += !line.empty() && line[0] != '#';
    return count;
}

// The tool prints the id of each child it adds, so on the shipped database the two runs print 1
// and then 2. The table is then read in record order: Ania first, Bartek second.
TEST(MakeDatabase, AddChildCreatesTheUserTableAndHashesThePassword) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);

    Outcome first = RunTool("add-child " + sandbox.DbDir() + " Ania --password kot123" + Secrets());
    Outcome second = RunTool("add-child " + sandbox.DbDir() + " Bartek" + Secrets());

    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(first.output, "1\n");
    EXPECT_EQ(second.output, "2\n");
    auto db = sandbox.Open();
    Table user(*db, "user", Access::ReadOnly);
    ASSERT_EQ(user.RecordCount(), 2);
    // The stored password is not the typed text. It is a hash that accepts "kot123" and rejects a
    // variant one character away.
    std::string stored = user.FieldByName("password").AsString();
    EXPECT_NE(stored, "kot123");
    EXPECT_TRUE(foundation::VerifyPassword(stored, "kot123"));
    EXPECT_FALSE(foundation::VerifyPassword(stored, "kot124"));
    EXPECT_EQ(user.FieldByName("contentrestr").AsString(), "PSVD");
    EXPECT_FALSE(user.FieldByName("parent").AsBoolean());
    user.Next();
    EXPECT_EQ(user.FieldByName("name").AsString(), "Bartek");
    // A child added without --password gets a null field, not an empty string.
    EXPECT_TRUE(user.FieldByName("password").IsNull());
}

// Builds into an empty folder and compares each table with the data lines of its source file. The
// version table always gets exactly one record.
TEST(MakeDatabase, BuildLoadsEveryLineOfTheSources) {
    DbSandbox sandbox(DbSandbox::Start::EmptyFolder);

    Outcome built = RunTool("build " + SourcePath("data/db") + " " + sandbox.DbDir() + Secrets());

    ASSERT_EQ(built.exitCode, 0) << built.output;
    auto db = sandbox.Open();
    EXPECT_EQ(db->TableRecordCount("url"), DataLines("url.txt"));
    EXPECT_EQ(db->TableRecordCount("word"), DataLines("word.txt"));
    EXPECT_EQ(db->TableRecordCount("appdict"), DataLines("appdict.txt"));
    EXPECT_EQ(db->TableRecordCount("version"), 1);
}

// One bad line to append to a source file, and a piece of text the error must contain. The name is
// used only by PrintTo, so gtest labels each case with it instead of a byte dump.
struct BadSource {
    const char* name;
    const char* file;
    const char* line;
    const char* message;

    friend void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }
};

class MakeDatabaseRefuses : public ::testing::TestWithParam<BadSource> {};

// After a refused build, the database file must be byte for byte the same as before. A failed
// build must not leave a half-built database behind.
TEST_P(MakeDatabaseRefuses, BadSourceTextNamingFileAndLineAndKeepsTheOldDatabase) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    const std::string before = db_test::ReadFile(sandbox.DbFile());
    // The copy of the sources goes into a sibling of the database folder, inside the same sandbox,
    // so the shipped source tree is never changed.
    const fs::path source = fs::path(sandbox.DbDir()).parent_path() / "source";
    fs::copy(SourcePath("data/db"), source);
    {
        // Append mode keeps every original line. The bad line comes last, after all the valid
        // data.
        std::ofstream out(source / GetParam().file, std::ios::app);
        out << GetParam().line << "\n";
    }

    Outcome built = RunTool("build " + source.string() + " " + sandbox.DbDir() + Secrets());

    // Exit code 1 means a source error. Code 2 is for wrong arguments (see
    // WrongArgumentsShowTheUsage).
    EXPECT_EQ(built.exitCode, 1);
    EXPECT_NE(built.output.find(std::string(GetParam().file) + ":"), std::string::npos)
        << built.output;
    EXPECT_NE(built.output.find(GetParam().message), std::string::npos) << built.output;
    EXPECT_EQ(db_test::ReadFile(sandbox.DbFile()), before);
}

// The four cases are: text outside the Windows-1250 code page, too few TAB-separated columns, a
// non-Boolean word in a Boolean column, and a word the case names as a duplicate, which should
// raise a key violation.
INSTANTIATE_TEST_SUITE_P(
    Sources, MakeDatabaseRefuses,
    ::testing::Values(BadSource{"outside code page", "word.txt", "日本\tP\t", "Windows-1250"},
                      BadSource{"missing column", "url.txt", "a.pl\t\t\tP", "TAB-separated"},
                      BadSource{"bad Boolean", "url.txt", "b.pl\t\t\tP\tmoze", "Boolean"},
                      BadSource{"duplicate word", "word.txt", "sekta\tS\t", "key violation"}));

// Without its database folder, add-child stops with exit code 2 and prints its usage text.
TEST(MakeDatabase, WrongArgumentsShowTheUsage) {
    Outcome outcome = RunTool("add-child");
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.output.find("usage"), std::string::npos);
}

} // namespace

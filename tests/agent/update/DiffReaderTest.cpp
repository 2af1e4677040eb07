/*
 * Tests the text diff reader, which applies a tab-separated change file to a table. A header line
 * names the columns; each later line starts with an operation (+, - or ~) followed by values in
 * header order. The fixture seeds the url table with one row, stary.pl, and points the reader at
 * it, at a file in the updates folder and at hooks that record progress values and count open and
 * end events. Each test writes a file with WriteDiff, runs Execute, then reads rows back through
 * UrlRow.
 */
#include "agent/update/QMDBDiffText.h"
#include "agent/update/UpdateInstaller.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"
#include "tests/agent/update/UpdateFixture.h"

#include <gtest/gtest.h>

namespace {

using platform::db::Access;
using platform::db::Table;
using testing_support::WriteFile;
using update_tests::Row;

// The mark "#", then "fields", then the column names. The key columns host, path and document come
// first, matching the seeded url table.
const std::string kUrlHeader = "#\tfields\thost\tpath\tdocument\tcategory\tallow";

class DiffReaderTest : public update_tests::InstallationTest {
protected:
    DiffReaderTest() {
        url = std::make_unique<Table>(*database, "url", Access::ReadWrite);
        // FindKey on this index matches host, path and document together.
        // PathAndDocumentArePartOfTheKey relies on that.
        url->SetIndex("idxHost");
        url->Append();
        url->FieldByName("host").SetAsString("stary.pl");
        url->FieldByName("category").SetAsString("S");
        url->FieldByName("allow").SetAsBoolean(true);
        url->Post();
        reader.Dataset = url.get();
        reader.FileName = updatesDir + "url.dif";
        // The reader finds the row for each line's key through this hook; without it, none of the
        // +, - or ~ lookups would run.
        reader.OnFindKey = agent::DBDiffReadTextFindKey;
        // Each reported percentage is appended in order, so tests can compare the whole sequence
        // of values.
        reader.OnProgress = [this](void*, int count) { progress.push_back(count); };
        reader.OnOpen = [this](void*) { ++opened; };
        reader.OnReadDiffEnd = [this](void*) { ++ended; };
    }

    // Lines in UTF-8, stored in Windows-1250 with CR LF, as the updater delivers them.
    void WriteDiff(const std::vector<std::string>& lines) {
        // Each line gets CR LF, including the last one. The text is then converted from UTF-8 to
        // Windows-1250 before it is written.
        std::string text;
        for (const auto& line : lines)
            text += line + "\r\n";
        WriteFile(reader.FileName, platform::ToCp1250(text));
    }

    std::unique_ptr<Table> url;
    agent::TQMDBDiffReadText reader;
    std::vector<int> progress;
    int opened = 0;
    int ended = 0;
};

// With no lines there is no header and no open event. Only the closing 100 is reported, once, and
// the end event still fires.
TEST_F(DiffReaderTest, EmptyFileAppliesNothingAndReportsOnlyTheClose) {
    WriteFile(reader.FileName, "");
    const int rows = url->RecordCount();

    EXPECT_TRUE(reader.Execute());

    EXPECT_EQ(progress, std::vector<int>({100}));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(url->RecordCount(), rows);
}

TEST_F(DiffReaderTest, ProgressCountsEveryLineTheHeaderIncluded) {
    WriteDiff({kUrlHeader, "+\ta.pl\t\t\tP\t0", "+\tb.pl\t\t\tP\t0", "+\tc.pl\t\t\tP\t0"});

    EXPECT_TRUE(reader.Execute());

    // Four lines give 0 at the header, then 25, 50, 75 and 100 as the share of lines read (100/4 =
    // 25 each), then a last 100 at the close.
    EXPECT_EQ(progress, std::vector<int>({0, 25, 50, 75, 100, 100}));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(UrlRow("c.pl"), Row({"c.pl", "", "", "P", "False"}));
}

// With no dataset, Execute returns false before reading anything, so no progress is reported and
// the file's insert never reaches the table.
TEST_F(DiffReaderTest, WithoutDatasetNothingRuns) {
    WriteDiff({kUrlHeader, "+\ta.pl\t\t\tP\t0"});
    reader.Dataset = nullptr;
    EXPECT_FALSE(reader.Execute());
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(UrlRow("a.pl").empty());
}

// One diff line after the standard header, plus the row expected afterwards for the given host.
struct LineCase {
    const char* name;
    const char* line;
    const char* host; // the row looked at afterwards
    Row expected;     // empty: no such row
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class DiffLineTest : public DiffReaderTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DiffLineTest, LineChangesTheTableAsItsOperationSays) {
    const auto& c = GetParam();
    WriteDiff({kUrlHeader, c.line});

    EXPECT_TRUE(reader.Execute());

    EXPECT_EQ(UrlRow(c.host), c.expected);
}

// Only + adds a row and only for a new key; ~ changes an existing row only; - on a missing key is
// harmless. Columns with no value on a line are blanked, values past the last column are dropped,
// and an unknown operation, an empty operation or a # line leaves the table as it was.
INSTANTIATE_TEST_SUITE_P(
    Operations, DiffLineTest,
    ::testing::Values(
        LineCase{"InsertNew", "+\tnowy.pl\t\t\tP\t0", "nowy.pl", {"nowy.pl", "", "", "P", "False"}},
        LineCase{"InsertExistingKeepsTheRow",
                 "+\tstary.pl\t\t\tP\t0",
                 "stary.pl",
                 {"stary.pl", "", "", "S", "True"}},
        LineCase{"DeleteExisting", "-\tstary.pl\t\t", "stary.pl", {}},
        LineCase{"DeleteMissingLeavesOthers",
                 "-\tnowy.pl\t\t",
                 "stary.pl",
                 {"stary.pl", "", "", "S", "True"}},
        LineCase{"ChangeExisting",
                 "~\tstary.pl\t\t\tV\t0",
                 "stary.pl",
                 {"stary.pl", "", "", "V", "False"}},
        LineCase{"ChangeMissingAddsNothing", "~\tnowy.pl\t\t\tV\t0", "nowy.pl", {}},
        LineCase{
            "FewerValuesEmptyTheRest", "~\tstary.pl\t\t", "stary.pl", {"stary.pl", "", "", "", ""}},
        LineCase{"ValuesBeyondTheColumnsIgnored",
                 "+\tnowy.pl\t\t\tD\t1\tzbędne\thost=inny.pl",
                 "nowy.pl",
                 {"nowy.pl", "", "", "D", "True"}},
        LineCase{"UnknownOperationIgnored", "*\tnowy.pl\t\t\tP\t0", "nowy.pl", {}},
        LineCase{"LineWithoutOperationSkipped", "\tnowy.pl\t\t\tP\t0", "nowy.pl", {}},
        LineCase{"HashLineSkipped", "#\t+\tnowy.pl", "nowy.pl", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiffReaderTest, PathAndDocumentArePartOfTheKey) {
    // The insert creates a second stary.pl row with its own path and document. The delete, with
    // both empty, removes only the seeded row.
    WriteDiff({kUrlHeader, "+\tstary.pl\t/gry/\tindex.html\tV\t0", "-\tstary.pl\t\t"});

    EXPECT_TRUE(reader.Execute());

    EXPECT_EQ(UrlRow("stary.pl", "/gry/", "index.html"),
              Row({"stary.pl", "/gry/", "index.html", "V", "False"}));
    EXPECT_TRUE(UrlRow("stary.pl").empty());
}

TEST_F(DiffReaderTest, HeaderGivesTheColumnOrderAndTextIsWindows1250) {
    // Header names are matched regardless of letter case and may come in any order. Columns the
    // header leaves out stay empty, and the bytes are read back from Windows-1250.
    WriteDiff({"#\tfields\tCATEGORY\thost\tAllow", "+\tD\tżółć-gęślą.pl\t1"});

    EXPECT_TRUE(reader.Execute());

    EXPECT_EQ(UrlRow("żółć-gęślą.pl"), Row({"żółć-gęślą.pl", "", "", "D", "True"}));
}

TEST_F(DiffReaderTest, FirstLineWithoutTheHeaderMarkNamesTheColumns) {
    WriteDiff({"host\tcategory", "+\tbez-naglowka.pl\tS"});

    EXPECT_TRUE(reader.Execute());

    // The first line lacks the header mark but still names the columns. No open event fires and no
    // 0 is reported; two lines give 50 and 100, then the closing 100.
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(progress, std::vector<int>({50, 100, 100}));
    // allow is not among the named columns, so that field stays empty rather than False.
    EXPECT_EQ(UrlRow("bez-naglowka.pl"), Row({"bez-naglowka.pl", "", "", "S", ""}));
}

TEST_F(DiffReaderTest, UnknownColumnRaisesAfterTheEndEventAndKeepsEarlierLines) {
    // The delete line carries only key values and succeeds. The insert line puts a value in the
    // unknown colour column, which raises.
    WriteDiff(
        {"#\tfields\thost\tpath\tdocument\tcolour", "-\tstary.pl\t\t", "+\tnowy.pl\t\t\tczerwony"});

    // The exception leaves Execute only after the end hook has run. The earlier delete stays
    // applied and the failing insert adds nothing.
    EXPECT_THROW(reader.Execute(), platform::db::DatabaseError);

    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(UrlRow("stary.pl").empty());
    EXPECT_TRUE(UrlRow("nowy.pl").empty());
}

// A file that cannot be opened still produces one end event before the error propagates.
TEST_F(DiffReaderTest, MissingFileRaises) {
    reader.FileName = updatesDir + "brak.dif";
    EXPECT_ANY_THROW(reader.Execute());
    EXPECT_EQ(ended, 1);
}

TEST_F(DiffReaderTest, WordTableIsKeyedByTheWord) {
    Table word(*database, "word", Access::ReadWrite);
    reader.Dataset = &word;
    // Traced: + creates żółwik with P and M; ~ sets category S and blanks flag, which has no
    // value; the second + finds the key taken and changes nothing.
    WriteDiff(
        {"#\tfields\tword\tcategory\tflag", "+\tżółwik\tP\tM", "~\tżółwik\tS", "+\tżółwik\tD\t"});

    EXPECT_TRUE(reader.Execute());

    ASSERT_TRUE(word.FindKey({"żółwik"}));
    EXPECT_EQ(word.FieldByName("category").AsString(), "S");
    EXPECT_EQ(word.FieldByName("flag").AsString(), "");

    // The same reader runs again on the rewritten file. Its header names only word, which is
    // enough for a delete.
    WriteDiff({"#\tfields\tword", "-\tżółwik"});
    EXPECT_TRUE(reader.Execute());
    EXPECT_FALSE(word.FindKey({"żółwik"}));
}

TEST(SplitLineTest, EveryDelimiterCutsAndEmptyFieldsStay) {
    agent::TQMDBDiffReadText reader;
    std::vector<std::string> fields{"stale"};
    // The vector's earlier content is replaced. A trailing delimiter yields a trailing empty
    // field, and two adjacent delimiters yield an empty one.
    reader.SplitLine(fields, "+\t\ta\t");
    EXPECT_EQ(fields, std::vector<std::string>({"+", "", "a", ""}));
    reader.Delimiter = ';';
    // An empty line still gives one empty field, whatever the delimiter.
    reader.SplitLine(fields, "");
    EXPECT_EQ(fields, std::vector<std::string>({""}));
}

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
    // A value exactly halfway goes to the even neighbour: 12.5 gives 12, 37.5 gives 38, 62.5 gives
    // 62. Other values round to the nearest integer as usual.
    EXPECT_EQ(agent::RoundHalfEven(12.5), 12);
    EXPECT_EQ(agent::RoundHalfEven(37.5), 38);
    EXPECT_EQ(agent::RoundHalfEven(62.5), 62);
    EXPECT_EQ(agent::RoundHalfEven(33.4), 33);
    EXPECT_EQ(agent::RoundHalfEven(66.6), 67);
}

} // namespace

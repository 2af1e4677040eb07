// The help database on one ".sbd" file: opening, topics, options and the
// whole-file commands New, Import and Repair.
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"
#include "tests/common/FileText.h"
#include "tests/foundation/ErrorOf.h"
#include "tests/helpdesk/HelpFixture.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using helpdesk::HelpDatabaseError;
using helpdesk::OpenResult;
using helpdesk_test::HelpFixture;
using helpdesk_test::kPassword;
using helpdesk_test::TopicRow;
using platform::db::Access;
using platform::db::Database;
using platform::db::Table;
using testing_support::ReadFile;

// Byte offsets in DamagePage assume pages of this size, numbered from 1, so page 3 starts at 2 *
// 1024 = 2048 and the damage begins at 2348.
constexpr int kPageSize = 1024;

// Ids 1, 2 and 4 leave a gap at 3. GetUniqueTopicID is expected to return that 3, and
// FindTopicOrderByID(3) is expected to miss. Topic 4 is a child of topic 1, and its code holds a
// backslash.
const std::vector<TopicRow> kTopics = {
    {1, 0, "Start", "idh_start"},
    {2, 1, "Okno główne", "TfrmMain"},
    {4, 1, "Opcje", "TfrmOptions\\btnOk"},
};

using foundation_test::ErrorOf;

// Overwrites the middle of a page; SQLCipher's page check then refuses it.
void DamagePage(const std::string& file, int page) {
    // The file is opened write-only without truncation, so only the 200 written bytes change and
    // the rest of the file stays as it was.
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string garbage(200, '\x5a');
    // For page 5 the write starts at 4 * 1024 + 300 = 4396. A short write fails the assertion,
    // which returns from this helper only.
    ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), (page - 1) * kPageSize + 300), 200);
    ::close(fd);
}

// Topics 1 to 400 that can still be read one by one from the table itself.
std::vector<int> ReadableTopics(const std::string& path) {
    // Each call opens its own connection on the file, so the result reflects what is on disk and
    // not the module's open state.
    Database db(Database::SingleFile{path}, kPassword);
    std::vector<int> readable;
    // Each id is read in its own query, so a page the engine refuses costs only the rows on it. A
    // DatabaseError for one id is swallowed, and that id is left out.
    for (int id = 1; id <= 400; ++id) {
        try {
            if (!db.Query("SELECT caption FROM topic WHERE rowid=?", {id}).rows.empty())
                readable.push_back(id);
        } catch (const platform::db::DatabaseError&) {
        }
    }
    return readable;
}

// The count is taken on a fresh connection to the file, so a swap or import that lost or
// duplicated rows would show up here.
int TopicCount(const std::string& path) {
    Database db(Database::SingleFile{path}, kPassword);
    return db.TableRecordCount("topic");
}

class HelpDatabaseTest : public ::testing::Test {
protected:
    // Every test starts with a new sandbox file holding kTopics, already opened in the fixture's
    // module. The assertion stops the test if that open fails.
    void SetUp() override {
        file_ = fx_.MakeFile("vigilor.sbd", kTopics);
        ASSERT_EQ(db().OpenDatabase(file_), OpenResult::Opened);
    }
    helpdesk::HelpDatabase& db() { return fx_.Module(); }

    HelpFixture fx_;
    std::string file_;
};

TEST_F(HelpDatabaseTest, UniqueTopicIdIsTheSmallestUnusedNumber) {
    // The ids in use are 1, 2 and 4, so 3 is the smallest free id. After ClearDatabase the table
    // is empty and 1 is free. With only 2 and 3 present, 1 is still the smallest free id.
    EXPECT_EQ(db().GetUniqueTopicID(), 3);
    db().ClearDatabase();
    EXPECT_EQ(db().GetUniqueTopicID(), 1);
    helpdesk_test::AddTopics(db().dbMain(), {{2, 0, "b", "b"}, {3, 0, "c", "c"}});
    EXPECT_EQ(db().GetUniqueTopicID(), 1);
}

TEST_F(HelpDatabaseTest, TopicsAreFoundByCodeAndNumber) {
    int startOrder = db().FindTopicOrderByCode("idh_start", false);
    EXPECT_GT(startOrder, 0);
    EXPECT_EQ(db().FindTopicOrderByID(1), startOrder);
    EXPECT_EQ(db().FindTopicOrderByID(3), -1);
    // "TfrmMaim" sorts between "TfrmMain" and the codes before it.
    EXPECT_EQ(db().FindTopicOrderByCode("TfrmMaim", false), -1);
    // With the second argument true, a code that is not found gives the next topic in code order.
    // "TfrmMaim" therefore lands on topic 2, while "zzz" sorts after every code and still gives
    // -1.
    EXPECT_EQ(db().FindTopicOrderByCode("TfrmMaim", true), db().FindTopicOrderByID(2));
    EXPECT_EQ(db().FindTopicOrderByCode("tfrmmain", false), -1) << "codes compare exactly";
    EXPECT_EQ(db().FindTopicOrderByCode("zzz", true), -1);

    helpdesk::TTopicRec rec;
    db().GetTopicInfo(4, rec);
    EXPECT_TRUE(rec.Found);
    EXPECT_EQ(rec.Caption, "Opcje");
    EXPECT_EQ(rec.Code, "TfrmOptions\\btnOk");
    EXPECT_EQ(rec.TopicID, 4);
    EXPECT_EQ(rec.ParentID, 1);
    // The same rec is reused for the missing id 7. Found, Caption and both ids must all be reset,
    // so nothing from topic 4 remains in it.
    db().GetTopicInfo(7, rec);
    EXPECT_FALSE(rec.Found);
    EXPECT_EQ(rec.Caption, "");
    EXPECT_EQ(rec.TopicID, -1);
    EXPECT_EQ(rec.ParentID, -1);
}

TEST_F(HelpDatabaseTest, SwappingTheOrderOfTwoTopics) {
    int order1 = db().FindTopicOrderByID(1);
    int order4 = db().FindTopicOrderByID(4);
    // Swapping exchanges only the two order values. The query below checks that no topic keeps -1,
    // the value that would remain if a swap stopped half-way.
    db().SwapTopicOrder(1, 4);
    EXPECT_EQ(db().FindTopicOrderByID(1), order4);
    EXPECT_EQ(db().FindTopicOrderByID(4), order1);
    // A topic still at -1 would mean a swap that stopped half-way.
    EXPECT_EQ(db().dbMain().Query("SELECT 1 FROM topic WHERE \"order\"=-1").rows.size(), 0u);
    EXPECT_EQ(TopicCount(file_), 3);
}

// Icon 0 means the image is picked automatically: a leaf gets 1, a collapsed parent gets 2 and an
// expanded parent gets 3. A non-zero icon, such as 7, is returned unchanged whatever the children
// or expansion.
TEST(TopicImageIndex, AutomaticImagesByChildrenAndExpansion) {
    struct Case {
        int icon;
        bool children, expanded;
        int image;
    } cases[] = {{0, false, false, 1}, {0, true, true, 3}, {0, true, false, 2}, {7, true, true, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(helpdesk::HelpDatabase::TopicImageIndex(c.icon, c.children, c.expanded), c.image);
}

TEST_F(HelpDatabaseTest, CommentStatusIsTheBaseStatusPlusSixWhileACommentExists) {
    struct Case {
        int status;
        std::string comment;
        int result;
    } cases[] = {{6, "  ", 0}, {6, "uwaga", 6},  {3, "sprawdzić", 9},
                 {9, "", 3},   {2, "\t\r\n", 2}, {4, "\v\f", 4}};
    Table topic(db().dbMain(), "topic", Access::ReadWrite);
    topic.SetIndex("idxID");
    ASSERT_TRUE(topic.FindKey({1}));
    for (const auto& c : cases) {
        // Each case edits the same record (topic 1), sets the base status, applies the comment
        // rule, and posts before reading the status back.
        topic.Edit();
        topic.FieldByName("status").SetAsInteger(c.status);
        helpdesk::HelpDatabase::ApplyCommentStatus(topic, c.comment);
        topic.Post();
        EXPECT_EQ(topic.FieldByName("status").AsInteger(), c.result)
            << c.status << " \"" << c.comment << "\"";
    }
}

TEST_F(HelpDatabaseTest, OpeningTheOpenFileAgainDoesNothing) {
    // This table stays open across the second OpenDatabase call. It is still active afterwards
    // only because the module did not reconnect.
    Table held = Table(db().dbMain(), "topic", Access::ReadOnly);
    EXPECT_EQ(db().OpenDatabase(file_), OpenResult::AlreadyOpen);
    EXPECT_TRUE(held.Active()) << "a reconnect would have closed the table";
    // A path spelled with "./" is still recognised as the file already open.
    EXPECT_EQ(db().OpenDatabase(fx_.Path("./vigilor.sbd")), OpenResult::AlreadyOpen);
}

TEST_F(HelpDatabaseTest, MissingFileChangesNothing) {
    // A missing file gives NotFound and leaves the current database and AppInfo's file name
    // untouched.
    EXPECT_EQ(db().OpenDatabase(fx_.Path("brak.sbd")), OpenResult::NotFound);
    EXPECT_TRUE(db().IsDatabaseOpen());
    EXPECT_EQ(fx_.AppInfo().DatabaseFile, file_);
}

TEST_F(HelpDatabaseTest, AnotherFileReplacesTheOpenOneAndReopensItsTables) {
    // A table made through NewTable belongs to the module. Opening another file reopens it, and
    // its current record then comes from the new file's single topic.
    platform::db::Table& topics = db().NewTable("topic");
    topics.Open();
    std::string other = fx_.MakeFile("inny.sbd", {{9, 0, "Inny", "idh_inny"}});
    EXPECT_EQ(db().OpenDatabase(other), OpenResult::Opened);
    EXPECT_EQ(fx_.AppInfo().DatabaseFile, other);
    ASSERT_TRUE(topics.Active());
    EXPECT_EQ(topics.FieldByName("caption").AsString(), "Inny");
}

TEST(HelpDatabaseOpen, FilesThatAreNoHelpDatabaseAreRefusedAndLeftAsTheyWere) {
    HelpFixture fx;
    std::string good = fx.MakeFile("dobra.sbd", kTopics);
    std::string garbage = fx.Path("smieci.sbd");
    // Five kinds of non-help file are made: 4096 bytes of one letter, an empty file, a help
    // database keyed with another password, a database holding only an unrelated table, and a
    // directory with a .sbd name.
    std::ofstream(garbage) << std::string(4096, 'Q');
    std::string empty = fx.Path("pusty.sbd");
    std::ofstream{empty};
    std::string foreignKey = fx.Path("obcy.sbd");
    helpdesk::CreateHelpDatabase(foreignKey, "inne-haslo");
    std::string noTables = fx.Path("bez-tabel.sbd");
    {
        Database other(Database::SingleFile{noTables}, kPassword);
        other.Connect(true);
        other.CreateTable({"user", {{"name", platform::db::FieldType::String, 20}}, {}});
    }
    std::filesystem::create_directory(fx.Path("katalog.sbd"));

    // The good file is opened first, so each refusal below must also close it and clear
    // DatabaseFile.
    ASSERT_EQ(fx.Module().OpenDatabase(good), OpenResult::Opened);
    for (const auto& file : {garbage, empty, foreignKey, noTables, fx.Path("katalog.sbd")}) {
        // A directory has no content to compare, so its snapshot stays empty and the byte check is
        // skipped.
        std::string before = std::filesystem::is_directory(file) ? "" : ReadFile(file);
        try {
            fx.Module().OpenDatabase(file);
            ADD_FAILURE() << file << " was opened";
        } catch (const HelpDatabaseError& e) {
            // The error text must name the refused file.
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
        if (!std::filesystem::is_directory(file)) {
            EXPECT_EQ(ReadFile(file), before) << file << " was written";
        }
        // A "-wal" file beside the file would mean the engine had opened it for writing.
        EXPECT_FALSE(std::filesystem::exists(file + "-wal")) << file;
        EXPECT_FALSE(fx.Module().IsDatabaseOpen());
        EXPECT_EQ(fx.AppInfo().DatabaseFile, "") << file << " stayed the open file";
    }
    // The good file can be opened again afterwards.
    EXPECT_EQ(fx.Module().OpenDatabase(good), OpenResult::Opened);
    EXPECT_EQ(TopicCount(good), 3);
}

TEST(HelpDatabaseOpen, ReopenWithoutAFileIsAnInternalError) {
    HelpFixture fx;
    // Both messages are compared verbatim, so changing their wording breaks these checks.
    EXPECT_EQ(ErrorOf([&] { fx.Module().ReopenDatabase(); }),
              "Internal Error with ID: ZRT72 and message: Database file cannot be empty!");
    EXPECT_EQ(ErrorOf([&] { fx.Module().GetOption("dbver"); }),
              "Internal Error with ID: ZRT85 and message: Reading options on closed database!");
}

TEST_F(HelpDatabaseTest, OptionsGetTheirDefaultRowOnFirstReading) {
    // The option table starts empty. Two reads of different options leave a single row, so every
    // option is a field of that one default row.
    EXPECT_EQ(db().dbMain().TableRecordCount("option"), 0);
    EXPECT_EQ(db().GetOption("dbver"), "1.1");
    EXPECT_EQ(db().GetOption("usekeywords"), "True");
    EXPECT_EQ(db().dbMain().TableRecordCount("option"), 1);
    EXPECT_EQ(ErrorOf([&] { db().GetOption("kolor"); }),
              "Internal Error with ID: ZRT74 and message: Options \"kolor\" does not exists!");
}

TEST_F(HelpDatabaseTest, NewEmptiesTheDataTablesAndKeepsTheOptions) {
    // This read creates the option row, so the test can check that ClearDatabase keeps it.
    db().GetOption("dbver");
    db().AddTopicKeyword(1, "Pomoc");
    {
        Table version(db().dbMain(), "version", Access::ReadWrite);
        version.Append();
        version.FieldByName("filever").SetAsString("1.0");
        version.Post();
    }
    db().ClearDatabase();
    EXPECT_TRUE(db().IsDatabaseOpen());
    // Every table in kDataTables must be emptied, including the version row added above and the
    // keyword link.
    for (const char* table : helpdesk::kDataTables)
        EXPECT_EQ(db().dbMain().TableRecordCount(table), 0) << table;
    EXPECT_EQ(db().dbMain().TableRecordCount("option"), 1);
}

TEST_F(HelpDatabaseTest, ImportCopiesEveryTableAndCountsRefusedRecords) {
    std::string source = fx_.MakeFile("zrodlo.sbd", {{4, 0, "Opcje (nowe)", "TfrmOptions\\btnOk"},
                                                     {5, 0, "Nowy", "idh_nowy"},
                                                     {6, 5, "Drugi", "idh_drugi"}});
    {
        helpdesk::TAppInfo info;
        helpdesk::HelpDatabase sourceDb(info, kPassword);
        // The second module has its own TAppInfo and lives only in this block, so it is gone
        // before the import reads the file.
        ASSERT_EQ(sourceDb.OpenDatabase(source), OpenResult::Opened);
        sourceDb.AddTopicKeywords(5, {"Nowość", "Pomoc"});
    }
    auto result = db().ImportTopics(source);
    EXPECT_FALSE(result.OpenFailed);
    // Each table adds four lines to the report: exists, opened, closed, and a summary with the
    // copied and refused counts, in this exact wording.
    auto finished = [](const std::string& table, int copied, int errors) {
        return std::vector<std::string>{
            "Table \"" + table + "\" exists", "Table was opened", "Table was closed",
            "Table \"" + table + "\" is finished. Copied " + std::to_string(copied) +
                " records and get " + std::to_string(errors) + " errors."};
    };
    // The three topics take orders 1 to 3 in both files, and topic 4 exists.
    std::vector<std::string> expected = {"Comments: "};
    // All three source topics are refused on their orders, yet both keywords and both links to
    // topic 5 are copied. That is why TopicKeywords(5) below returns them while the topic count
    // stays at 3.
    for (const auto& part : {finished("topic", 0, 3), finished("keyword", 2, 0),
                             finished("version", 0, 0), finished("keyword_topic", 2, 0)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(result.Report, expected);
    EXPECT_TRUE(db().IsDatabaseOpen());
    EXPECT_EQ(db().dbMain().TableRecordCount("topic"), 3);
    EXPECT_EQ(db().TopicKeywords(5), (std::vector<std::string>{"Nowość", "Pomoc"}));
}

TEST_F(HelpDatabaseTest, ImportIntoANewDatabaseAndATableMissingFromTheSource) {
    // The target is emptied first, so the first import's two topics can take orders 1 and 2
    // without conflict.
    db().ClearDatabase();
    std::string first = fx_.MakeFile("pierwszy.sbd", {{1, 0, "A", "idh_a"}, {2, 1, "B", "idh_b"}});
    std::string second = fx_.Path("drugi.sbd");
    {
        Database source(Database::SingleFile{second}, kPassword);
        source.Connect(true);
        // The source gets every help table except version, which the report must then mark as
        // missing.
        for (const auto& def : helpdesk::HelpTableDefs())
            if (def.name != "version")
                source.CreateTable(def);
        // Orders 1 and 2 are taken in the target by then: two errors.
        helpdesk_test::AddTopics(
            source, {{10, 0, "X", "idh_x"}, {11, 0, "Y", "idh_y"}, {3, 0, "C", "idh_c"}});
    }
    auto one = db().ImportTopics(first);
    EXPECT_EQ(one.Report[4], "Table \"topic\" is finished. Copied 2 records and get 0 errors.");
    auto two = db().ImportTopics(second);
    EXPECT_NE(std::find(two.Report.begin(), two.Report.end(), "Table \"version\" not exists"),
              two.Report.end());
    EXPECT_EQ(two.Report[4], "Table \"topic\" is finished. Copied 1 records and get 2 errors.");
    // The count is 3: two topics from the first import plus topic 3 from the second, whose code is
    // checked below.
    EXPECT_EQ(db().dbMain().TableRecordCount("topic"), 3);
    helpdesk::TTopicRec rec;
    db().GetTopicInfo(3, rec);
    EXPECT_EQ(rec.Code, "idh_c");
}

TEST_F(HelpDatabaseTest, ImportOfAFileThatIsNoDatabaseReportsItAndKeepsTheOpenOne) {
    std::string garbage = fx_.Path("smieci.sbd");
    std::ofstream(garbage) << std::string(4096, 'Q');
    // A file that cannot be opened as a database sets OpenFailed. The open target keeps its three
    // topics and stays open.
    auto result = db().ImportTopics(garbage);
    EXPECT_TRUE(result.OpenFailed);
    EXPECT_TRUE(db().IsDatabaseOpen());
    EXPECT_EQ(db().dbMain().TableRecordCount("topic"), 3);
}

// The import runs as one transaction: killed at any moment, it leaves the
// database as it was or fully imported, never half.
TEST(HelpDatabaseImport, AKilledImportLeavesTheDatabaseReadable) {
    HelpFixture fx;
    std::string target = fx.MakeFile("cel.sbd", kTopics);
    std::vector<TopicRow> many;
    // 20000 topics, ids 100 to 20099, make the import long enough for the kill to land while it
    // runs.
    for (int i = 0; i < 20000; ++i)
        many.push_back({100 + i, 0, "Temat " + std::to_string(i), "idh_" + std::to_string(i)});
    std::string source = fx.MakeFile("duze.sbd", many);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child opens the target on its own connection, signals through the pipe, and only then
    // starts the import. The parent waits for that byte, so SIGKILL never arrives before the
    // import begins.
    pid_t child = ::fork();
    if (child == 0) {
        helpdesk::TAppInfo info;
        helpdesk::HelpDatabase module(info, kPassword);
        module.OpenDatabase(target);
        ::close(ready[0]);
        (void)!::write(ready[1], "x", 1);
        // _exit ends the child without running the test framework's exit handlers in the forked
        // process.
        module.ImportTopics(source);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);

    helpdesk::TAppInfo info;
    helpdesk::HelpDatabase module(info, kPassword);
    ASSERT_EQ(module.OpenDatabase(target), OpenResult::Opened);
    int count = module.dbMain().TableRecordCount("topic");
    // Either the 3 original topics or all 3 + 20000 = 20003 may be present, and the file must pass
    // SQLite's integrity check.
    EXPECT_TRUE(count == 3 || count == 20003) << count;
    EXPECT_EQ(module.dbMain().Query("PRAGMA integrity_check").rows[0][0].Text(), "ok");
}

// New, Import, damage on disk, Repair: the whole life of a real file.
TEST(HelpDatabaseRepair, ADamagedFileComesBackWithEveryReadableTopic) {
    HelpFixture fx;
    std::vector<TopicRow> topics;
    // Captions of over 100 characters spread the 400 topics over many pages, so one damaged page
    // loses only some of them.
    for (int i = 1; i <= 400; ++i)
        topics.push_back(
            {i, 0, std::string(100, 'x') + std::to_string(i), "idh_" + std::to_string(i)});
    std::string source = fx.MakeFile("zrodlo.sbd", topics);
    std::string file = fx.MakeFile("vigilor.sbd", kTopics);
    auto& db = fx.Module();
    ASSERT_EQ(db.OpenDatabase(file), OpenResult::Opened);
    db.ClearDatabase();
    db.ImportTopics(source);
    db.AddTopicKeywords(7, {"Naprawa", "Plik"});
    ASSERT_EQ(db.dbMain().TableRecordCount("topic"), 400);
    // The file is closed before its bytes are rewritten on disk.
    db.CloseDatabase();

    // Damage the first page from the middle of the file on that costs topics.
    const std::string intact = ReadFile(file);
    const int pages = static_cast<int>(intact.size() / kPageSize);
    std::vector<int> readableIds;
    // Each round restores the intact bytes and damages one page, starting half-way through the
    // file. The loop keeps going while 0 or 400 topics are readable, and stops at the first page
    // whose damage loses some topics but not all.
    for (int page = pages / 2; page < pages && readableIds.size() % 400 == 0; ++page) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << intact;
        DamagePage(file, page);
        readableIds = ReadableTopics(file);
    }
    const int readable = static_cast<int>(readableIds.size());
    ASSERT_LT(readable, 400);
    ASSERT_GT(readable, 300);
    ASSERT_EQ(db.OpenDatabase(file), OpenResult::Opened);
    // A full scan of the topic table hits the damaged page and throws. This proves the file really
    // is damaged before Repair runs.
    EXPECT_THROW(Table(db.dbMain(), "topic", Access::ReadOnly).RecordCount(),
                 platform::db::DatabaseError);

    std::vector<int> progress;
    // The progress callback records every percentage reported, and the last one must be 100.
    EXPECT_TRUE(db.RepairDatabase([&](int percent) { progress.push_back(percent); }));
    EXPECT_FALSE(db.Repairing());
    ASSERT_TRUE(db.IsDatabaseOpen());
    EXPECT_EQ(progress.back(), 100);

    Table topic(db.dbMain(), "topic", Access::ReadOnly);
    // Repair must keep exactly the topics readable one by one before it: none lost, none added,
    // each with its caption and code unchanged.
    EXPECT_EQ(topic.RecordCount(), readable);
    std::set<int> kept;
    for (topic.First(); !topic.Eof(); topic.Next())
        kept.insert(topic.FieldByName("id_topic").AsInteger());
    for (int id : readableIds)
        EXPECT_TRUE(kept.count(id)) << "readable topic " << id << " was lost";
    for (topic.First(); !topic.Eof(); topic.Next()) {
        int id = topic.FieldByName("id_topic").AsInteger();
        EXPECT_EQ(topic.FieldByName("caption").AsString(),
                  std::string(100, 'x') + std::to_string(id));
        EXPECT_EQ(topic.FieldByName("code").AsString(), "idh_" + std::to_string(id));
    }
    // The keyword links of topic 7 must survive the repair along with the topics.
    EXPECT_EQ(db.TopicKeywords(7), (std::vector<std::string>{"Naprawa", "Plik"}));
    EXPECT_EQ(db.dbMain().Query("PRAGMA integrity_check").rows[0][0].Text(), "ok");
}

} // namespace

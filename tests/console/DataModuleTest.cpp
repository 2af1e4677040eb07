// The console's database side without the agent: the version read at start,
// the states of table user and what the console does in each, the table
// operations and the remembered tables around a disconnection.
#include "console/core/CheckDatabase.h"
#include "console/core/ChildInfo.h"
#include "console/core/ConsoleDatabase.h"
#include "console/core/DatabaseState.h"
#include "console/core/ParentLogin.h"
#include "foundation/core/Exception.h"
#include "foundation/core/PasswordHash.h"
#include "platform/db/DatabaseError.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/console/ScriptedPrompts.h"
#include "tests/platform/db/DbTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace {

using console::ConsoleDatabase;
using console_test::ScriptedPrompts;
using db_test::AddVisit;
using db_test::DbSandbox;
using platform::db::Access;
using platform::db::DatabaseError;
using platform::db::ErrorCode;
using platform::db::Table;

ConsoleDatabase Console(const DbSandbox& sandbox) {
    return ConsoleDatabase(sandbox.DbDir(), db_test::TestPassword());
}

void AddVisits(ConsoleDatabase& database, int count) {
    Table sitelog(database.dbMain(), "sitelog", Access::ReadWrite);
    for (int i = 0; i < count; ++i)
        AddVisit(sitelog, 2, 39083 + i, "http://adres" + std::to_string(i) + ".pl/", "", false);
}

TEST(ReadDatabaseVersion, EmptyTableGainsTheFirstRow) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);

    auto version = console::ReadDatabaseVersion(database, "1.0");

    EXPECT_EQ(version.num, "1.0");
    EXPECT_EQ(version.date, 0);
    EXPECT_EQ(database.TableRecordCount("version"), 1);
    console::ReadDatabaseVersion(database, "1.0");
    EXPECT_EQ(database.TableRecordCount("version"), 1) << "a row only when it was empty";
}

TEST(ReadDatabaseVersion, TheLastRowIsTheCurrentState) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    {
        Table version(database.dbMain(), "version", Access::ReadWrite);
        for (auto [num, date] : {std::pair{"1.0", 0.0}, {"1.2", 45000.25}, {"1.1", 45100.5}}) {
            version.Append();
            version.FieldByName("num").SetAsString(num);
            version.FieldByName("date").SetAsDateTime(date);
            version.Post();
        }
    }

    auto version = console::ReadDatabaseVersion(database, "1.0");

    EXPECT_EQ(version.num, "1.1");
    EXPECT_EQ(version.date, 45100.5);
    EXPECT_EQ(database.TableRecordCount("version"), 3);
}

TEST(CheckDatabase, FirstStartCreatesAnEmptyUserTableWithoutAMessage) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    ConsoleDatabase database = Console(sandbox);
    ScriptedPrompts prompts;

    console::CheckDatabase(database, prompts, 0);

    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(console::DatabaseState(database.dbMain()), console::dbsIntact);
    EXPECT_EQ(database.TableRecordCount("user"), 0);
}

TEST(CheckDatabase, IntactDatabaseIsLeftAsItIs) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    {
        Table user(database.dbMain(), "user", Access::ReadWrite);
        user.Append();
        user.FieldByName("name").SetAsString("Mama");
        user.FieldByName("damagepass").SetAsString("111-222-333");
        user.Post();
    }
    ScriptedPrompts prompts;

    console::CheckDatabase(database, prompts, 0);

    EXPECT_TRUE(prompts.shown.empty());
    Table user(database.dbMain(), "user", Access::ReadOnly);
    EXPECT_EQ(user.RecordCount(), 1);
    EXPECT_EQ(user.FieldByName("damagepass").AsString(), "111-222-333");
}

constexpr const char* kUnlockKey = "K7Q2M9X4B1Z8R5T3W6Y0P2L4N8C1V5D7";

void WriteUnlockKey(const std::string& key) {
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSecretsKey,
                                platform::Access::ReadWrite, true,
                                platform::KeyVisibility::RootOnly)
        .WriteString(console::kUnlockCodeKeyName, key);
}

TEST(CheckDatabase, DeletedUserTableIsRecreatedWithRecoveryUsersAndTheVisitsStay) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    WriteUnlockKey(kUnlockKey);
    ConsoleDatabase database = Console(sandbox);
    AddVisits(database, 3);
    ScriptedPrompts prompts;

    console::CheckDatabase(database, prompts, 0);

    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, console::kDamagedDatabaseText);
    EXPECT_EQ(prompts.shown[0].type, console::TMsgDlgType::mtError);
    EXPECT_EQ(prompts.shown[0].buttons, console::mbOK);
    EXPECT_EQ(prompts.shown[0].helpContext, 24);
    EXPECT_EQ(database.TableRecordCount("sitelog"), 3);

    Table user(database.dbMain(), "user", Access::ReadOnly);
    ASSERT_EQ(user.RecordCount(), 2);
    EXPECT_EQ(user.FieldByName("name").AsString(), "Rodzic");
    EXPECT_TRUE(user.FieldByName("parent").AsBoolean());
    EXPECT_NE(user.FieldByName("password").AsString(), "") << "nobody can log in without it";
    EXPECT_TRUE(
        std::regex_match(user.FieldByName("damagepass").AsString(), std::regex("[0-9a-f]{22}")))
        << "an unlock code pending";
    user.Next();
    console::TChildInfoRec child, expected;
    console::ReadChildInfo(user, child);
    console::DefaultChildInfo(expected);
    expected.id_user = child.id_user;
    EXPECT_EQ(child, expected);
    EXPECT_FALSE(user.FieldByName("parent").AsBoolean());
}

// The recovery parent's unlock code is pending from the start; its emergency
// password is stored nowhere (not in the clear, not as a digest) and opens
// the console once.
TEST(CreateRecoveryUsers, TheEmergencyPasswordIsStoredNowhereAndOpensOnce) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);

    console::CreateRecoveryUsers(database);

    Table user(database.dbMain(), "user", Access::ReadWrite);
    ASSERT_TRUE(console::LocateParent(user));
    const std::string code = user.FieldByName("damagepass").AsString();
    EXPECT_EQ(console::RequestUnlockCode(user), code) << "the code the parent asks for";
    const std::optional<std::string> emergency = console::EmergencyPasswordOf(code, kUnlockKey);
    ASSERT_TRUE(emergency);
    for (const char* field : {"password", "damagepass"}) {
        const std::string stored = user.FieldByName(field).AsString();
        EXPECT_EQ(stored.find(*emergency), std::string::npos) << field;
        EXPECT_NE(stored, foundation::KeyedDigest(kUnlockKey, *emergency)) << field;
    }
    auto key = [] { return std::string(kUnlockKey); };
    std::string wrong = *emergency;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_EQ(console::CheckPassword(user, wrong, key), console::TLoginMatch::lmNone);
    EXPECT_EQ(console::CheckPassword(user, *emergency, key), console::TLoginMatch::lmEmergency);
    EXPECT_EQ(console::CheckPassword(user, *emergency, key), console::TLoginMatch::lmNone);
    EXPECT_EQ(user.FieldByName("damagepass").AsString(), "");
}

// Without the installation's unlock key nothing is made: the damaged table
// stays to be recreated at a start that has the key.
TEST(CheckDatabase, DamageWithoutTheUnlockKeyStopsBeforeMakingAnything) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    WriteUnlockKey("");
    ConsoleDatabase database = Console(sandbox);
    AddVisits(database, 1);
    ScriptedPrompts prompts;

    EXPECT_THROW(console::CheckDatabase(database, prompts, 0), std::runtime_error);

    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(console::DatabaseState(database.dbMain()), console::dbsDamaged);
}

// A missing or damaged database folder ends the start at the first table
// with an error that names it; nothing is created or changed.
struct BrokenFolderCase {
    const char* name;
    void (*breakIt)(const DbSandbox&);
    ErrorCode code;

    friend void PrintTo(const BrokenFolderCase& c, std::ostream* os) { *os << c.name; }
};

class BrokenDatabaseFolder : public ::testing::TestWithParam<BrokenFolderCase> {};

TEST_P(BrokenDatabaseFolder, StopsTheStartWithANamedErrorAndChangesNothing) {
    DbSandbox sandbox(DbSandbox::Start::Shipped);
    GetParam().breakIt(sandbox);
    const bool hadFile = std::filesystem::exists(sandbox.DbFile());
    const std::string before = hadFile ? db_test::ReadFile(sandbox.DbFile()) : "";
    ConsoleDatabase database = Console(sandbox);
    ScriptedPrompts prompts;

    try {
        console::ReadDatabaseVersion(database, "1.0");
        console::CheckDatabase(database, prompts, 0);
        FAIL() << "the start went on";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Code(), GetParam().code) << e.what();
        EXPECT_NE(std::string(e.what()).find("version"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(std::filesystem::exists(sandbox.DbFile()), hadFile);
    if (hadFile) {
        EXPECT_EQ(db_test::ReadFile(sandbox.DbFile()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDatabaseFolder,
    ::testing::Values(
        BrokenFolderCase{"MissingFolder",
                         [](const DbSandbox& s) { std::filesystem::remove_all(s.DbDir()); },
                         ErrorCode::MissingFolder},
        BrokenFolderCase{"MissingFile",
                         [](const DbSandbox& s) { std::filesystem::remove(s.DbFile()); },
                         ErrorCode::MissingFile},
        BrokenFolderCase{"Garbage",
                         [](const DbSandbox& s) {
                             std::filesystem::resize_file(s.DbFile(), 0);
                             std::ofstream(s.DbFile()) << std::string(8192, 'x');
                         },
                         ErrorCode::Unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckNoDefaultUser, RefusesASecondUserWithoutPassword) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    {
        Table user(database.dbMain(), "user", Access::ReadWrite);
        user.Append();
        user.FieldByName("name").SetAsString("Mama");
        user.FieldByName("password").SetAsString("hash");
        user.FieldByName("parent").SetAsBoolean(true);
        user.Post();
    }
    ScriptedPrompts prompts;
    EXPECT_NO_THROW(console::CheckNoDefaultUser(database.dbMain(), prompts));
    EXPECT_TRUE(prompts.shown.empty());

    console::ResetChildProfiles(database.dbMain()); // adds "Dziecko" without a password
    EXPECT_THROW(console::CheckNoDefaultUser(database.dbMain(), prompts), console::EAbort);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, console::kOneDefaultUserText);
    EXPECT_EQ(prompts.shown[0].type, console::TMsgDlgType::mtWarning);
    EXPECT_EQ(prompts.shown[0].buttons, console::mbOK | console::mbHelp);
    EXPECT_TRUE(database.dbMain().OpenTables().empty()) << "the table is freed";
}

TEST(TDBUserObj, NewObjectHoldsTheDefaultsAndRoundTripsThroughARow) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    console::TDBUserObj created;
    EXPECT_EQ(created.ChildInfo.name, "Dziecko");
    created.ChildInfo.name = "Ola";
    created.ChildInfo.daytime = 90;

    auto user = database.NewTable("user", -1);
    user->Open();
    user->Append();
    created.SaveToDataSet(*user);
    user->Post();
    console::TDBUserObj loaded;
    loaded.LoadFromDataSet(*user);

    EXPECT_EQ(loaded.ChildInfo.id_user, 1);
    created.ChildInfo.id_user = 1;
    EXPECT_EQ(loaded.ChildInfo, created.ChildInfo);
}

TEST(ConsoleDatabase, NewTableWithAKeyIsOpenOnThatRowOnly) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    console::ResetChildProfiles(database.dbMain());
    console::ResetChildProfiles(database.dbMain());
    database.ExecSQL("INSERT INTO user (name) VALUES (?)", {platform::db::Value("Ala")});

    auto unopened = database.NewTable("user", -1);
    EXPECT_FALSE(unopened->Active());
    auto one = database.NewTable("user", 3);
    ASSERT_TRUE(one->Active());
    EXPECT_EQ(one->RecordCount(), 1);
    EXPECT_EQ(one->FieldByName("name").AsString(), "Ala");
    EXPECT_EQ(database.NewTable("user", 1)->RecordCount(), 0) << "id 1 was deleted";
}

TEST(ConsoleDatabase, EmptyTableEmptiesAlsoATableOpenElsewhere) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    AddVisits(database, 5);
    database.EmptyTable("sitelog");
    EXPECT_EQ(database.TableRecordCount("sitelog"), 0);

    AddVisits(database, 4);
    auto agent = sandbox.Open();
    Table held(*agent, "sitelog", Access::ReadOnly);
    database.EmptyTable("sitelog");
    EXPECT_EQ(database.TableRecordCount("sitelog"), 0);
    EXPECT_TRUE(database.dbMain().OpenTables().empty());
}

TEST(ConsoleDatabase, ReconnectAllReopensTheTablesThatWereOpenInTheirOrder) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    AddVisits(database, 2);
    Table sitelog(database.dbMain(), "sitelog", Access::ReadOnly);
    Table closed(database.dbMain(), "word");
    Table user(database.dbMain(), "user", Access::ReadWrite, true);

    database.DisconnectAll();

    EXPECT_FALSE(database.dbMain().Connected());
    EXPECT_FALSE(sitelog.Active());
    ASSERT_EQ(database.FOpenDataSets().size(), 2u);
    EXPECT_EQ(database.FOpenDataSets()[0].table, &sitelog);
    EXPECT_EQ(database.FOpenDataSets()[1].table, &user);

    database.ReconnectAll();

    EXPECT_TRUE(sitelog.Active());
    EXPECT_TRUE(sitelog.ReadOnly());
    EXPECT_EQ(sitelog.RecordCount(), 2);
    EXPECT_TRUE(user.Active());
    EXPECT_TRUE(user.Exclusive());
    EXPECT_FALSE(closed.Active());
    EXPECT_EQ(database.dbMain().OpenTables(), (std::vector<Table*>{&sitelog, &user}));
}

TEST(ConsoleDatabase, DisconnectAllIsRefusedWhileANamedTransactionIsOpen) {
    DbSandbox sandbox(DbSandbox::Start::EmptySchema);
    ConsoleDatabase database = Console(sandbox);
    Table sitelog(database.dbMain(), "sitelog", Access::ReadWrite);
    database.Transactions().StartTransaction("ZRT82");
    database.Transactions().StartTransaction("Dialog B");

    try {
        database.DisconnectAll();
        FAIL() << "disconnected inside a transaction";
    } catch (const foundation::Exception& e) {
        EXPECT_STREQ(e.what(), "Internal Error with ID: ZRT46 and message: Nie wszystkie "
                               "transakcje zostaly zakończone: ZRT82,\"Dialog B\"");
    }
    EXPECT_TRUE(database.dbMain().InTransaction());
    EXPECT_TRUE(sitelog.Active());
    database.Transactions().RollbackTransactions();
    EXPECT_NO_THROW(database.DisconnectAll());
}

} // namespace

#include "foundation/core/TDBDictionary.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

using foundation::TDBDictionary;
using foundation::TDictInfoRec;
using platform::db::Access;
using platform::db::Table;
using Strings = std::vector<std::string>;

struct Row {
    const char* type;
    const char* table;
    const char* field;
    const char* caption;
    const char* flags;
    const char* lookup;
};

class Dictionary : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = sandbox_.Open();
        Table appdict(*db_, "appdict", Access::ReadWrite);
        for (Row r :
             {Row{"T", "sitelog", "", "Odwiedzone strony", "", ""},
              Row{"F", "sitelog", "id_sitelog", "Numer", "S", ""},
              Row{"F", "sitelog", "user_id", "Dziecko", "LS", "site"},
              Row{"F", "sitelog", "forbiden", "Zablokowane", "", ""},
              Row{"F", "sitelog", "checked", "Przejrzane", "xyz", ""},
              Row{"T", "user", "", "Użytkownicy", "S", ""},
              Row{"F", "user", "id_user", "Numer", "", ""},
              Row{"F", "user", "user", "Nazwa", "", ""}, Row{"F", "user", "iduser", "Inny", "", ""},
              Row{"T", "nettime", "", "Czas", "", ""},
              Row{"F", "nettime", "user_id", "Dziecko", "L", ""}}) {
            appdict.Append();
            appdict.FieldByName("type").SetAsString(r.type);
            appdict.FieldByName("table").SetAsString(r.table);
            appdict.FieldByName("field").SetAsString(r.field);
            appdict.FieldByName("caption").SetAsString(r.caption);
            appdict.FieldByName("flags").SetAsString(r.flags);
            appdict.FieldByName("lookup").SetAsString(r.lookup);
            appdict.Post();
        }
        source_ = std::make_unique<Table>(*db_, "appdict");
        dictionary_.SetSrcDataSet(source_.get());
    }

    db_test::DbSandbox sandbox_;
    std::unique_ptr<platform::db::Database> db_;
    std::unique_ptr<Table> source_;
    TDBDictionary dictionary_;
    Strings strings_{"left over"};
};

TEST_F(Dictionary, ClosedSourceIsOpenedAndCopiedAtTheFirstQuestion) {
    EXPECT_FALSE(source_->Active());
    dictionary_.GetTableNames(strings_);
    EXPECT_TRUE(source_->Active());
    EXPECT_EQ(strings_, (Strings{"sitelog", "user", "nettime"}));
}

TEST_F(Dictionary, NamesAndCaptionsInRowOrder) {
    dictionary_.GetFieldsNames("sitelog", strings_);
    EXPECT_EQ(strings_, (Strings{"id_sitelog", "user_id", "forbiden", "checked"}));
    dictionary_.GetFieldsCaptions("sitelog", strings_);
    EXPECT_EQ(strings_, (Strings{"Odwiedzone strony", "Zablokowane", "Przejrzane"}));
    dictionary_.GetFieldsCaptions("user", strings_);
    EXPECT_EQ(strings_, (Strings{"Numer", "Nazwa", "Inny"}));
    EXPECT_EQ(dictionary_.GetFieldCaption("sitelog", "forbiden"), "Zablokowane");
    EXPECT_EQ(dictionary_.GetFieldCaption("sitelog", "Forbiden"), "");
    EXPECT_EQ(dictionary_.GetFieldName("user", "Nazwa"), "user");
    EXPECT_EQ(dictionary_.GetTableName("Użytkownicy"), "user");
    EXPECT_EQ(dictionary_.GetTableName("Numer"), "");
}

TEST_F(Dictionary, InfoRecordsAndFlagBits) {
    TDictInfoRec info;
    dictionary_.GetFieldInfo("sitelog", "user_id", info);
    EXPECT_TRUE(info.Found);
    EXPECT_EQ(info.FlagBits, 3);
    EXPECT_EQ(info.Flags, "LS");
    EXPECT_EQ(info.LookupField, "site");
    dictionary_.GetFieldInfo("sitelog", "checked", info);
    EXPECT_EQ(info.FlagBits, 0);
    dictionary_.GetTableInfo("user", info);
    EXPECT_TRUE(info.Found);
    EXPECT_EQ(info.Caption, "Użytkownicy");
    dictionary_.GetTableInfo("nothing", info);
    EXPECT_FALSE(info.Found);
    EXPECT_EQ(info.Caption, "Użytkownicy");
}

TEST_F(Dictionary, FieldValuesReadAsTheUserSeesThem) {
    Table sitelog(*db_, "sitelog", Access::ReadWrite);
    db_test::AddVisit(sitelog, 0, 39083, "http://a.pl/", "P", true);
    TDictInfoRec info;
    std::string text;

    dictionary_.GetFieldInfo("sitelog", "forbiden", info);
    dictionary_.GetFieldValue(info, sitelog, text);
    EXPECT_EQ(text, "Tak");
    sitelog.Edit();
    sitelog.FieldByName("forbiden").SetAsBoolean(false);
    sitelog.Post();
    dictionary_.GetFieldValue(info, sitelog, text);
    EXPECT_EQ(text, "Nie");
    dictionary_.GetFieldInfo("sitelog", "user_id", info); // through its lookup field
    dictionary_.GetFieldValue(info, sitelog, text);
    EXPECT_EQ(text, "http://a.pl/");
    info.FlagBits = 0;
    dictionary_.GetFieldValue(info, sitelog, text);
    EXPECT_EQ(text, "");
    dictionary_.GetFieldInfo("nettime", "user_id", info);
    EXPECT_THROW(dictionary_.GetFieldValue(info, sitelog, text), std::runtime_error);
}

TEST_F(Dictionary, RelatedTablesAndForeignKeys) {
    dictionary_.FindRelatedTables("user", strings_);
    EXPECT_EQ(strings_, (Strings{"sitelog", "nettime"}));
    // user_id is kept; "user" and "iduser" do not end with "_id".
    dictionary_.GetForeignKeysForTable("user", strings_);
    EXPECT_EQ(strings_, Strings{});
    dictionary_.GetForeignKeysForTable("sitelog", strings_);
    EXPECT_EQ(strings_, (Strings{"user_id"}));
}

TEST(DictionaryWithoutSource, NamesTheComponent) {
    TDBDictionary dictionary("slownik");
    Strings strings;
    try {
        dictionary.GetTableNames(strings);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Property SrcDataSet of component \"slownik\" is not set!");
    }
}

TEST(ShippedDictionary, NamesTheEightTables) {
    db_test::DbSandbox sandbox(db_test::DbSandbox::Start::Shipped);
    auto db = sandbox.Open();
    Table appdict(*db, "appdict", Access::ReadOnly);
    TDBDictionary dictionary;
    dictionary.SetSrcDataSet(&appdict);
    Strings tables;
    dictionary.GetTableNames(tables);
    EXPECT_EQ(tables, (Strings{"user", "url", "userurl", "word", "nettime", "sitelog", "version",
                               "appdict"}));
    dictionary.FindRelatedTables("user", tables);
    EXPECT_EQ(tables, (Strings{"nettime", "sitelog"}));
}

} // namespace

/*
 * Checks how Table fields keep and give back values of each FieldType. The fixture makes a
 * throwaway table in an empty folder with one field of every kind and opens it for writing. Tests
 * write values as text, as typed values or as bytes, post the row and compare what comes back from
 * the same current row. Other tests cover what an untouched row reads, which texts are refused
 * naming the field, and the rules for editing and unknown names.
 */
#include "platform/db/DatabaseError.h"
#include "tests/common/ScopedLocale.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

using platform::db::Access;
using platform::db::DatabaseError;
using platform::db::ErrorCode;
using platform::db::FieldType;
using platform::db::Table;
using platform::db::TableDef;

class FieldValues : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = sandbox_.Open();
        db_->Connect(true);
        // The String field is five long, which the conversion cases rely on: longer text is cut to
        // five characters.
        db_->CreateTable(TableDef{"sample",
                                  {{"id", FieldType::AutoInc, 0},
                                   {"text", FieldType::String, 5},
                                   {"number", FieldType::Integer, 0},
                                   {"flag", FieldType::Boolean, 0},
                                   {"moment", FieldType::DateTime, 0},
                                   {"ratio", FieldType::Float, 0},
                                   {"note", FieldType::Memo, 0},
                                   {"data", FieldType::Blob, 0}},
                                  {{"", {"id"}, true}}});
        table_ = std::make_unique<Table>(*db_, "sample", Access::ReadWrite);
    }

    // Writes `text` into `field` of a new row, posts and reads it back.
    std::string RoundTrip(const std::string& field, const std::string& text) {
        // The value is read back from the row just posted, so each call adds a new row.
        table_->Append();
        table_->FieldByName(field).SetAsString(text);
        table_->Post();
        return table_->FieldByName(field).AsString();
    }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptyFolder};
    std::unique_ptr<platform::db::Database> db_;
    std::unique_ptr<Table> table_;
};

TEST_F(FieldValues, NeverWrittenValuesReadEmpty) {
    // The row is posted with nothing set, so every field but id stays null.
    table_->Append();
    table_->Post();

    for (const char* name : {"text", "number", "flag", "moment", "ratio", "note", "data"}) {
        EXPECT_TRUE(table_->FieldByName(name).IsNull()) << name;
        EXPECT_EQ(table_->FieldByName(name).AsString(), "") << name;
    }
    EXPECT_FALSE(table_->FieldByName("flag").AsBoolean());
    EXPECT_EQ(table_->FieldByName("number").AsInteger(), 0);
    EXPECT_EQ(table_->FieldByName("moment").AsDateTime(), 0.0);
    // The auto-increment id starts at 1 for the first row of the table.
    EXPECT_EQ(table_->FieldByName("id").AsInteger(), 1);
}

// One case: the field, the text written and the text expected back; BadText leaves the expected
// text empty.
struct Conversion {
    const char* field;
    const char* written;
    const char* read;

    // Lets the test runner name each case by field and written text.
    friend void PrintTo(const Conversion& c, std::ostream* os) {
        *os << c.field << " '" << c.written << "'";
    }
};

class TextConversion : public FieldValues, public ::testing::WithParamInterface<Conversion> {};

TEST_P(TextConversion, TextIsStoredInTheFieldsKind) {
    EXPECT_EQ(RoundTrip(GetParam().field, GetParam().written), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TextConversion,
    ::testing::Values(Conversion{"text", "abc", "abc"}, Conversion{"text", "abcdefgh", "abcde"},
                      Conversion{"text", "żółćęśą", "żółćę"}, Conversion{"number", "-42", "-42"},
                      Conversion{"number", "", ""}, Conversion{"flag", "True", "True"},
                      Conversion{"flag", "f", "False"}, Conversion{"flag", "1", "True"},
                      Conversion{"flag", "0", "False"}, Conversion{"ratio", "2.5", "2.5"},
                      Conversion{"moment", "39083.5", "2007-01-01 12:00:00"},
                      Conversion{"moment", "0", "1899-12-30 00:00:00"},
                      Conversion{"note", "długi\r\ntekst", "długi\r\ntekst"}));

class BadText : public FieldValues, public ::testing::WithParamInterface<Conversion> {};

// Each bad text must raise DatabaseError with InvalidValue and a message that names the field.
TEST_P(BadText, IsRefusedNamingTheField) {
    table_->Append();
    try {
        table_->FieldByName(GetParam().field).SetAsString(GetParam().written);
        FAIL() << "accepted " << GetParam().written;
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Code(), ErrorCode::InvalidValue);
        EXPECT_NE(std::string(e.what()).find(GetParam().field), std::string::npos) << e.what();
    }
}

// "1,5" is refused because only a dot is taken as the decimal separator.
INSTANTIATE_TEST_SUITE_P(Fields, BadText,
                         ::testing::Values(Conversion{"number", "12a", ""},
                                           Conversion{"flag", "maybe", ""},
                                           Conversion{"ratio", "1,5", ""}));

// A Qt program runs under the user's locale, where the decimal separator is
// a comma: stored numbers must read back as they were written.
TEST_F(FieldValues, NumbersReadBackUnderThePolishLocale) {
    testing_support::ScopedLocale polish("pl_PL.UTF-8");
    // The test is skipped, not failed, where the locale cannot be set.
    if (!polish.Ok())
        GTEST_SKIP() << "locale pl_PL.UTF-8 is not installed (run scripts/install-deps.sh)";

    EXPECT_EQ(RoundTrip("ratio", "39083.5"), "39083.5");
    EXPECT_EQ(table_->FieldByName("ratio").AsFloat(), 39083.5);
    EXPECT_EQ(RoundTrip("moment", "39083.5"), "2007-01-01 12:00:00");
    EXPECT_EQ(table_->FieldByName("moment").AsDateTime(), 39083.5);
    EXPECT_EQ(RoundTrip("flag", "TRUE"), "True");
    table_->Append();
    // The comma stays refused even while the locale itself uses one.
    EXPECT_THROW(table_->FieldByName("ratio").SetAsString("1,5"), DatabaseError);
}

TEST_F(FieldValues, BinaryBlobKeepsEveryByte) {
    // The length 9 is given so the string keeps its leading zero byte instead of ending there.
    std::string bytes("\0\x01\xff\xfe text", 9);
    table_->Append();
    table_->FieldByName("data").SetAsBlob(bytes);
    table_->Post();
    // First moves back to the row, so the bytes are read from the table and not the posted buffer.
    table_->First();
    EXPECT_EQ(table_->FieldByName("data").AsBlob(), bytes);
}

TEST_F(FieldValues, WritingOutsideEditIsRefused) {
    table_->Append();
    table_->Post();
    // After Post the row is no longer being edited, so a set is refused until Edit.
    EXPECT_THROW(table_->FieldByName("number").SetAsInteger(3), DatabaseError);
    table_->Edit();
    table_->FieldByName("number").SetAsInteger(3);
    table_->Post();
    EXPECT_EQ(table_->FieldByName("number").AsInteger(), 3);
}

TEST_F(FieldValues, UnknownFieldNamesTheTable) {
    try {
        table_->FieldByName("nothing");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.Code(), ErrorCode::NoSuchField);
        // The error carries the table's name as well as its code.
        EXPECT_EQ(e.TableName(), "sample");
    }
}

} // namespace

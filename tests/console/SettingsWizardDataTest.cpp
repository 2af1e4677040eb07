// The settings wizard's data without its window: reading up to four
// children, the names page's rules, the count and the page road, and the
// finish that replaces every child profile.
#include "console/core/SettingsWizardData.h"

#include "console/core/ChildInfo.h"
#include "foundation/core/PasswordHash.h"
#include "tests/common/FixturePassword.h"
#include "tests/console/ScriptedPrompts.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using console::TNameRow;
using console::TSettingsWizardData;
using console::TWizardPage;
using console_test::ScriptedPrompts;
using platform::db::Access;
using platform::db::Table;
using Rows = std::array<TNameRow, console::kWizardChildren>;

// Child is numbered from 1. A fresh object has four default profiles named "Dziecko 1" to "Dziecko
// 4", each with its own new password "haslo1" to "haslo4". The count starts at 0.
TEST(SettingsWizardData, FourDefaultRecordsWithNumberedNamesAndPasswords) {
    TSettingsWizardData data;
    EXPECT_EQ(data.FChildCount, 0);
    EXPECT_TRUE(data.FAutoUpgrade);
    for (int number = 1; number <= 4; ++number) {
        console::TChildInfoRec expected;
        console::DefaultChildInfo(expected);
        expected.name = "Dziecko " + std::to_string(number);
        EXPECT_EQ(data.Child(number).Info, expected);
        EXPECT_EQ(data.Child(number).NewPassword, "haslo" + std::to_string(number));
    }
}

// Start count, requested number, then the expected count, Changed flag, TooManyChildren flag and
// StepCount.
struct CountCase {
    int from;
    int number;
    int count;
    bool changed;
    bool tooMany;
    int steps;
};

// Numbers above 4 keep the old count and set TooManyChildren. Numbers below 1 keep the old count
// without a flag. StepCount follows the count that results: 4 plus 3 pages per child. So 0 gives
// 4, 1 gives 7, 3 gives 13, and a refused 4→5 still gives 16.
TEST(SettingsWizardData, ChildCountKeepsToOneToFourAndAskForTheHintAbove) {
    const CountCase kCases[] = {
        {0, 1, 1, true, false, 7},  {2, 4, 4, true, false, 16},   {4, 5, 4, false, true, 16},
        {1, 0, 1, false, false, 7}, {3, -1, 3, false, false, 13}, {0, 0, 0, false, false, 4},
    };
    for (const CountCase& c : kCases) {
        TSettingsWizardData data;
        data.FChildCount = c.from;
        auto change = data.SetChildCount(c.number);
        EXPECT_EQ(data.FChildCount, c.count) << c.from << " -> " << c.number;
        EXPECT_EQ(change.Changed, c.changed) << c.from << " -> " << c.number;
        EXPECT_EQ(change.TooManyChildren, c.tooMany) << c.from << " -> " << c.number;
        EXPECT_EQ(change.StepCount, c.steps) << c.from << " -> " << c.number;
    }
}

// The child count, the current child, the page being left and the target page, with the expected
// page and number. In the table the number is the child the move switches to, or 0 where the
// current child stays.
struct MoveCase {
    int children;
    int current;
    int page;
    int target;
    TSettingsWizardData::TPageMove expected;
};

// From the count page, one child goes to the single-name page and more children go to the names
// page, both starting at child 1. Each child runs content, downloads, time. Forward from a time
// page goes to the next child's content, or to the update page after the last child. Back from
// child 1's content returns to the page that named the children.
TEST(SettingsWizardData, PageRoadRunsThroughEachChildsThreePages) {
    using enum console::TWizardPage;
    const MoveCase kCases[] = {
        {1, 1, wpCount, wpOneName, {wpOneName, 1}},
        {3, 2, wpCount, wpOneName, {wpNames, 1}},
        {1, 1, wpOneName, wpNames, {wpContent, 0}},
        {1, 1, wpOneName, wpCount, {wpCount, 0}},
        {3, 1, wpNames, wpContent, {wpContent, 0}},
        {3, 1, wpNames, wpOneName, {wpCount, 0}},
        {3, 1, wpContent, wpDownloads, {wpDownloads, 0}},
        {3, 1, wpContent, wpNames, {wpNames, 0}},
        {1, 1, wpContent, wpNames, {wpOneName, 0}},
        // Back from child 2's content page: child 1's time page.
        {3, 2, wpContent, wpNames, {wpTime, 1}},
        {3, 2, wpDownloads, wpTime, {wpTime, 0}},
        {3, 2, wpDownloads, wpContent, {wpContent, 0}},
        {3, 2, wpTime, wpUpdate, {wpContent, 3}},
        {3, 3, wpTime, wpUpdate, {wpUpdate, 0}},
        {3, 3, wpTime, wpDownloads, {wpDownloads, 0}},
        {3, 3, wpUpdate, wpEnd, {wpEnd, 0}},
        {3, 3, wpUpdate, wpTime, {wpTime, 0}},
        {3, 3, wpEnd, wpUpdate, {wpUpdate, 0}},
    };
    for (const MoveCase& c : kCases) {
        TSettingsWizardData data;
        data.FChildCount = c.children;
        data.FCurrentChild = c.current;
        EXPECT_EQ(data.PageChanging(c.page, c.target), c.expected)
            << "n=" << c.children << " child " << c.current << " page " << c.page << " -> "
            << c.target;
    }
}

// Four typed rows of name and password, and the expected warning, or nullopt when the rows are
// accepted.
struct NamesCase {
    const char* name;
    int children;
    Rows rows;
    std::optional<std::string> warning;

    friend void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }
};

class ValidateNames : public testing::TestWithParam<NamesCase> {};

// Only the first FChildCount rows are checked. Each case breaks a single rule, and the text of
// that rule is returned.
TEST_P(ValidateNames, TheFirstBrokenRuleIsTold) {
    TSettingsWizardData data;
    data.FChildCount = GetParam().children;
    EXPECT_EQ(data.ValidateNames(GetParam().rows), GetParam().warning);
}

// Names and passwords are compared after trimming blanks and folding case, Polish capitals
// included. A blank password counts as empty. At most one child may be left without a password. A
// password must be one word, and no two passwords may be equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateNames,
    testing::Values(
        NamesCase{"Valid", 3, {{{"Ala", "kot"}, {"Ola", "pies"}, {"Jaś", ""}, {"", ""}}}, {}},
        NamesCase{"RowsBeyondTheCountAreIgnored",
                  2,
                  {{{"Ala", "kot"}, {"Ola", "pies"}, {"", "a b"}, {"Ala", ""}}},
                  {}},
        NamesCase{"MissingName",
                  2,
                  {{{"Ala", "kot"}, {"  ", "pies"}, {}, {}}},
                  console::kNamesMissingText},
        NamesCase{"NamesDifferOnlyInCase",
                  2,
                  {{{"Ala", "kot"}, {"ALA ", "pies"}, {}, {}}},
                  console::kNamesRepeatText},
        NamesCase{"PolishCapitalsFold",
                  2,
                  {{{"Łucja", "kot"}, {"łucja", "pies"}, {}, {}}},
                  console::kNamesRepeatText},
        NamesCase{"TwoWordPassword",
                  2,
                  {{{"Ala", "kot"}, {"Ola", " mój pies "}, {}, {}}},
                  console::kPasswordOneWordText},
        NamesCase{"TwoEmptyPasswords",
                  3,
                  {{{"Ala", ""}, {"Ola", "pies"}, {"Jaś", "  "}, {}}},
                  console::kOnePasswordEmptyText},
        NamesCase{"RepeatedPasswords",
                  3,
                  {{{"Ala", "kot"}, {"Ola", "pies"}, {"Jaś", "KOT"}, {}}},
                  console::kPasswordsRepeatText},
        NamesCase{"BlanksAroundAPasswordAreNotPartOfIt",
                  2,
                  {{{"Ala", "kot "}, {"Ola", " kot"}, {}, {}}},
                  console::kPasswordsRepeatText}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty row keeps a child's stored hash, and that kept password takes part in the check. Row
// 3's "kot" clashes with row 1's kept hash. Later, row 2's new "kot" replaces its own stored
// "pies" but still clashes with row 1.
TEST(SettingsWizardData, AKeptPasswordCountsAsAPasswordAndMustDifferToo) {
    TSettingsWizardData data;
    data.FChildCount = 3;
    data.Child(1).Info.password = testing_support::FixturePasswordHash("kot");
    data.Child(2).Info.password = testing_support::FixturePasswordHash("pies");
    // Rows 1 and 2 keep their passwords; row 3 alone has none.
    Rows rows{{{"Ala", ""}, {"Ola", ""}, {"Jaś", ""}, {}}};
    EXPECT_EQ(data.ValidateNames(rows), std::nullopt);
    rows[2].Password = "kot";
    EXPECT_EQ(data.ValidateNames(rows), console::kPasswordsRepeatText);
    rows[1].Password = "kot"; // row 2's new password replaces "pies", row 1 keeps "kot"
    rows[2].Password = "mysz";
    EXPECT_EQ(data.ValidateNames(rows), console::kPasswordsRepeatText);
}

// Works on a real user table. Each added row's daytime is 60 plus the name's byte length; size()
// counts bytes, so "Jaś" gives more than 63. After Finish rewrites the rows, each profile can
// still be recognised.
class WizardTable : public testing::Test {
protected:
    int AddUser(const std::string& Name, bool Parent, const std::string& Password = "") {
        Table user(*db_, "user", Access::ReadWrite);
        console::TChildInfoRec info;
        console::DefaultChildInfo(info);
        info.name = Name;
        // An empty password stays empty rather than being hashed, which matches the "no password"
        // meaning of an empty stored value.
        info.password = Password.empty() ? "" : testing_support::FixturePasswordHash(Password);
        info.daytime = 60 + static_cast<int>(Name.size());
        user.Append();
        console::WriteChildInfo(info, user);
        user.FieldByName("parent").SetAsBoolean(Parent);
        user.Post();
        return user.FieldByName("id_user").AsInteger();
    }
    // Reads only the children's rows, in table order, skipping parent rows. Indexes into the
    // result follow the order the rows were written.
    std::vector<console::TChildInfoRec> Children() {
        Table user(*db_, "user", Access::ReadOnly);
        std::vector<console::TChildInfoRec> children;
        for (user.First(); !user.Eof(); user.Next()) {
            if (user.FieldByName("parent").AsBoolean())
                continue;
            children.emplace_back();
            console::ReadChildInfo(user, children.back());
        }
        return children;
    }
    std::vector<std::string> ChildNames() {
        std::vector<std::string> names;
        for (const auto& child : Children())
            names.push_back(child.name);
        return names;
    }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
    // The settings file sits beside the database folder inside the sandbox, so Finish writes it
    // there and not into a real installation.
    foundation::TSettings settings_{sandbox_.DbDir() + "/../Vigilor.cfg"};
};

// Load skips the parent and reads all four children without asking anything. A child that was read
// has no new password, so its stored hash stays.
TEST_F(WizardTable, ExactlyFourChildrenAreReadWithoutAQuestion) {
    AddUser("Ala", false, "kot");
    AddUser("Mama", true, "tajne");
    for (const char* name : {"Ola", "Jaś", "Ela"})
        AddUser(name, false);
    ScriptedPrompts prompts;
    TSettingsWizardData data;

    auto load = data.Load(*db_, prompts);

    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(load.Read, 4);
    EXPECT_TRUE(load.Ok);
    EXPECT_EQ(data.Child(1).Info, Children()[0]);
    EXPECT_EQ(data.Child(4).Info.name, "Ela");
    EXPECT_EQ(data.Child(1).NewPassword, "") << "a read child keeps its stored password";
}

// With five children, Load warns with Yes/No. Yes keeps the first four. Finish then deletes every
// child row, Iza's included, and writes the four profiles as new rows. A kept password keeps its
// hash, a new one is hashed, and FAutoUpgrade is saved as FAutoUpdateDb in the settings file.
TEST_F(WizardTable, FiveChildrenAndYesReadTheFirstFourAndFinishReplacesAllFive) {
    std::vector<int> ids;
    for (const char* name : {"Ala", "Ola", "Jaś", "Ela", "Iza"})
        ids.push_back(AddUser(name, false, std::string(name) + "1"));
    const int parent = AddUser("Mama", true, "tajne");
    ScriptedPrompts prompts({console::mrYes});
    TSettingsWizardData data;

    auto load = data.Load(*db_, prompts);

    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, console::kMoreThanFourChildrenText);
    EXPECT_EQ(prompts.shown[0].buttons, console::mbYes | console::mbNo);
    EXPECT_EQ(prompts.shown[0].type, console::TMsgDlgType::mtWarning);
    EXPECT_EQ(load.Read, 4);
    EXPECT_TRUE(load.Ok);
    EXPECT_EQ(data.Child(4).Info.name, "Ela");

    data.SetChildCount(load.Read);
    data.Child(2).NewPassword = "nowe";
    data.FAutoUpgrade = false;
    data.Finish(*db_, settings_);

    EXPECT_EQ(ChildNames(), (std::vector<std::string>{"Ala", "Ola", "Jaś", "Ela"}));
    const auto children = Children();
    // The parent was added after all five children, so an id above the parent's proves the row was
    // written again and not kept.
    EXPECT_GT(children[0].id_user, parent) << "new rows, new ids";
    EXPECT_TRUE(foundation::VerifyPassword(children[0].password, "Ala1")) << "kept as it was";
    EXPECT_TRUE(foundation::VerifyPassword(children[1].password, "nowe"));
    EXPECT_EQ(children[2].daytime, 60 + std::string("Jaś").size()) << "the profile as read";
    EXPECT_FALSE(foundation::TSettings(settings_.FileName).Record.FAutoUpdateDb);
}

// No stops the load. The single warning is the only box shown.
TEST_F(WizardTable, FiveChildrenAndNoFailTheLoad) {
    for (const char* name : {"Ala", "Ola", "Jaś", "Ela", "Iza"})
        AddUser(name, false);
    ScriptedPrompts prompts({console::mrNo});
    TSettingsWizardData data;
    EXPECT_FALSE(data.Load(*db_, prompts).Ok);
    EXPECT_EQ(prompts.shown.size(), 1u);
}

// A blank name is refused and child 1 keeps its loaded name "Ala". The accepted name is trimmed.
// Finish leaves just that one child, without the stored "kot" password.
TEST_F(WizardTable, ASingleChildGetsTheNameAndNoPassword) {
    AddUser("Mama", true, "tajne");
    AddUser("Ala", false, "kot");
    AddUser("Ola", false, "pies");
    ScriptedPrompts prompts;
    TSettingsWizardData data;
    data.Load(*db_, prompts);
    data.SetChildCount(1);

    EXPECT_FALSE(data.SetSingleChildName("   "));
    EXPECT_EQ(data.Child(1).Info.name, "Ala");
    ASSERT_TRUE(data.SetSingleChildName(" Zosia "));
    data.Finish(*db_, settings_);

    const auto children = Children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].name, "Zosia");
    EXPECT_EQ(children[0].password, "");
}

// Without a Load, CopyNameRows takes the first SetChildCount rows. Names and passwords are
// trimmed, a typed password is stored hashed, and an empty one stays empty. Rows 3 and 4 are never
// written.
TEST_F(WizardTable, NewChildrenTakeTheTypedRowsHashed) {
    AddUser("Mama", true, "tajne");
    TSettingsWizardData data;
    data.SetChildCount(2);
    const Rows rows{{{" Ala ", " kot "}, {"Ola", ""}, {"x", "y"}, {"z", "w"}}};
    ASSERT_EQ(data.ValidateNames(rows), std::nullopt);
    data.CopyNameRows(rows);
    data.Finish(*db_, settings_);

    const auto children = Children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].name, "Ala");
    EXPECT_NE(children[0].password, "kot");
    EXPECT_TRUE(foundation::VerifyPassword(children[0].password, "kot"));
    EXPECT_EQ(children[1].password, "");
}

} // namespace

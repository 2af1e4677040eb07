// The first run without its windows: the welcome form's checks, the parent's
// row the login then accepts, and what the interface choice, the wizard
// question and the wizard leave in table user and the settings record.
#include "console/core/ChildInfo.h"
#include "console/core/FirstParent.h"
#include "console/core/ParentLogin.h"
#include "console/core/ParentPassword.h"
#include "tests/platform/db/DbTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using console::TWelcomeField;
using console::TWelcomeRefusal;
using platform::db::Access;
using platform::db::Table;

// One welcome-form case: the identifier, both typed passwords and the refusal expected, nullopt
// when the form is accepted.
struct WelcomeCase {
    const char* name;
    const char* identifier;
    const char* password1;
    const char* password2;
    std::optional<TWelcomeRefusal> expected;

    friend void PrintTo(const WelcomeCase& c, std::ostream* os) { *os << c.name; }
};

class WelcomeChecks : public testing::TestWithParam<WelcomeCase> {};

// The name is checked before the passwords, so NameFirst is refused for its name although its
// passwords also differ.
TEST_P(WelcomeChecks, TheFirstFailingCheckDecides) {
    const WelcomeCase& c = GetParam();
    EXPECT_EQ(console::CheckFirstParent(c.identifier, c.password1, c.password2), c.expected);
}

// Each refusal pairs a message constant with the form field it concerns; the optional result
// compares both parts.
const TWelcomeRefusal kNoName{console::kParentNameMissingText, TWelcomeField::wfName};
const TWelcomeRefusal kDiffer{console::kParentPasswordsDifferText, TWelcomeField::wfPassword};
const TWelcomeRefusal kShort{console::kParentPasswordShortText, TWelcomeField::wfPassword};

// Five characters pass and four are refused, counted as UTF-8 characters, not bytes. A name of
// spaces only counts as missing, and comparison is case-sensitive. The lambda names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, WelcomeChecks,
    testing::Values(WelcomeCase{"FiveCharactersPass", "Rodzic", "tajne", "tajne", std::nullopt},
                    WelcomeCase{"FourCharactersAreRefused", "Rodzic", "taj1", "taj1", kShort},
                    WelcomeCase{"EmptyPasswordIsShort", "Rodzic", "", "", kShort},
                    // Five letters of two bytes each: characters count.
                    WelcomeCase{"PolishLettersCountAsOne", "Rodzic", "żółść", "żółść",
                                std::nullopt},
                    WelcomeCase{"FourPolishLettersAreShort", "Rodzic", "żółś", "żółś", kShort},
                    WelcomeCase{"PasswordsDiffer", "Rodzic", "tajne1", "tajne2", kDiffer},
                    WelcomeCase{"CaseCounts", "Rodzic", "tajne", "Tajne", kDiffer},
                    WelcomeCase{"NameFirst", "", "a", "b", kNoName},
                    WelcomeCase{"BlankName", "   ", "tajne", "tajne", kNoName}),
    [](const auto& info) { return std::string(info.param.name); });

// The welcome form and the options' new password hold the parent's password
// to one length, whatever the bytes typed: a run of stray UTF-8 continuation
// bytes is one character to both.
TEST(ParentPasswordLength, TheWelcomeFormAndTheOptionsAgree) {
    // Each password with the character count both forms must agree on.
    struct Case {
        const char* password;
        std::size_t length;
    };
    // żółw counts 4, the emoji counts once in abc😀, and a lone continuation byte after abcd adds
    // one. Three continuation bytes after ab make a single character, giving 3.
    const Case cases[] = {{"tajne", 5}, {"taj1", 4},     {"żółw", 4},           {"abжcd", 5},
                          {"abc😀", 4},  {"abcd\x80", 5}, {"ab\x80\x80\x80", 3}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.password)));
        EXPECT_EQ(console::ParentPasswordLength(c.password), c.length);
        // Both typed passwords are identical, so only length can make either form refuse. Both
        // forms must draw the line at kMinParentPasswordLength using this same count.
        const bool shortForTheWelcomeForm =
            console::CheckFirstParent("Rodzic", c.password, c.password).has_value();
        std::string stored;
        // stored is passed only as the out argument; the test compares just the returned status.
        const auto options = console::CheckNewPassword(c.password, c.password, stored);
        const bool shortForTheOptions = options != console::TNewPasswordCheck::npAccepted;
        EXPECT_EQ(shortForTheWelcomeForm, shortForTheOptions);
        EXPECT_EQ(shortForTheWelcomeForm, c.length < console::kMinParentPasswordLength);
    }
}

// The fixture starts from an EmptySchema sandbox. Members initialise in declaration order, so db_,
// settingsFile_ and settings_ can rely on sandbox_ already existing.
class FirstRun : public testing::Test {
protected:
    // Table user's rows as "name" or "*name" for a parent.
    std::vector<std::string> Users() {
        Table user(*db_, "user", Access::ReadOnly);
        std::vector<std::string> rows;
        for (user.First(); !user.Eof(); user.Next())
            rows.push_back((user.FieldByName("parent").AsBoolean() ? "*" : "") +
                           user.FieldByName("name").AsString());
        return rows;
    }
    // Appends a child built from DefaultChildInfo with only the name changed.
    void AddChild(const std::string& Name) {
        Table user(*db_, "user", Access::ReadWrite);
        console::TChildInfoRec info;
        console::DefaultChildInfo(info);
        info.name = Name;
        user.Append();
        console::WriteChildInfo(info, user);
        user.Post();
    }
    // Loads a fresh TSettings from the file, so a test sees what was saved rather than settings_'s
    // in-memory values.
    foundation::TSettings ReadSettings() const {
        foundation::TSettings settings(settingsFile_);
        settings.Load();
        return settings;
    }

    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
    // The settings file sits one level above the database folder.
    std::string settingsFile_ = sandbox_.DbDir() + "/../Vigilor.cfg";
    foundation::TSettings settings_{settingsFile_};
};

TEST_F(FirstRun, TheParentsRowTakesTheLoginWithItsPasswordOnly) {
    // The name is given padded with spaces and must come back trimmed in the returned TUser.
    console::TUser parent = console::AddFirstParent(*db_, "  Mama ", "tajne");

    EXPECT_EQ(parent.Name, "Mama");
    Table user(*db_, "user", Access::ReadWrite);
    // Finding the row by parent.Id shows the returned id is the row's key.
    ASSERT_TRUE(user.FindKey({platform::db::Value(parent.Id)}));
    EXPECT_TRUE(user.FieldByName("parent").AsBoolean());
    // The password must not be stored as typed, yet CheckPassword must still accept it.
    EXPECT_NE(user.FieldByName("password").AsString(), "tajne") << "stored in the clear";
    // The key callback throws, so the test fails if CheckPassword asks for an emergency password
    // while checking an ordinary one.
    auto noKey = []() -> std::string { throw std::logic_error("no emergency password pending"); };
    EXPECT_EQ(console::CheckPassword(user, "tajne", noKey), console::TLoginMatch::lmPassword);
    EXPECT_EQ(console::CheckPassword(user, "tajn", noKey), console::TLoginMatch::lmNone);
    EXPECT_EQ(Users(), std::vector<std::string>{"*Mama"});
}

// What the parent answers: whether the interface is simple, and whether
// each window was reached; the children's rows afterwards.
struct ChoiceCase {
    const char* name;
    // simple, takesWizard and wizardEndsWithOk are what the three step callbacks return;
    // questionAsked, wizardShown and reset are the expected outcomes.
    bool simple;
    bool takesWizard;
    bool wizardEndsWithOk;
    bool questionAsked;
    bool wizardShown;
    bool reset;

    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class FirstRunChoices : public FirstRun, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(FirstRunChoices, OnlyAWizardRunToItsEndKeepsTheChildren) {
    const ChoiceCase& c = GetParam();
    console::AddFirstParent(*db_, "Mama", "tajne");
    AddChild("Ala");
    AddChild("Ola");
    bool asked = false, shown = false;
    // The callbacks stand for the interface choice, the wizard question and the wizard in that
    // order; asked and shown record whether the last two ran.
    console::TFirstRunSteps steps{[&] { return c.simple; },
                                  [&] {
                                      asked = true;
                                      return c.takesWizard;
                                  },
                                  [&] {
                                      shown = true;
                                      return c.wizardEndsWithOk;
                                  }};

    console::AfterFirstParent(steps, settings_, *db_);

    EXPECT_EQ(asked, c.questionAsked);
    EXPECT_EQ(shown, c.wizardShown);
    // The simple-interface choice must be written to the settings file, not just to settings_ in
    // memory.
    EXPECT_EQ(bool(ReadSettings().Record.FSimpleInterface), c.simple);
    EXPECT_EQ(Users(), c.reset ? (std::vector<std::string>{"*Mama", "Dziecko"})
                               : (std::vector<std::string>{"*Mama", "Ala", "Ola"}));
}

// A simple interface skips the question and the wizard. Declining or cancelling the wizard resets
// the children to one default row. Only a finished wizard keeps Ala and Ola.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRunChoices,
    testing::Values(ChoiceCase{"SimpleInterface", true, true, true, false, false, true},
                    ChoiceCase{"WizardDeclined", false, false, true, true, false, true},
                    ChoiceCase{"WizardCancelled", false, true, false, true, true, true},
                    ChoiceCase{"WizardFinished", false, true, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

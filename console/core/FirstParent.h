#pragma once

#include "console/core/ConsoleLogin.h"
#include "foundation/core/Settings.h"
#include "platform/db/Database.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The first run of the console: the welcome form creates the first parent
// account and logs the parent in; then the parent chooses the simple or the
// advanced interface and, in the advanced one, may set the children up with
// the settings wizard.
namespace console {

inline constexpr const char* kFirstParentName = "Rodzic";
inline constexpr int kMinParentPasswordLength = 5;

// A parent's password length, for the welcome form and the options alike:
// characters as the system's code page holds them, so a Polish letter is one
// and so is each invalid UTF-8 sequence.
std::size_t ParentPasswordLength(std::string_view Password);

inline constexpr const char* kParentNameMissingText = "Podanie identyfikatora jest konieczne!";
inline constexpr const char* kParentPasswordsDifferText = "Wprowadzone hasła nie są identyczne!";
inline constexpr const char* kParentPasswordShortText = "Hasło nie może być krótsze niż 5 znaków.";

// The edit a refused welcome form focuses.
enum class TWelcomeField { wfName, wfPassword };

struct TWelcomeRefusal {
    std::string Text;
    TWelcomeField Focus;

    bool operator==(const TWelcomeRefusal&) const = default;
};

// The first check that the identifier and the two typed passwords fail (an
// empty identifier, different passwords, fewer than five characters);
// nullopt when they pass.
std::optional<TWelcomeRefusal> CheckFirstParent(const std::string& name,
                                                const std::string& password1,
                                                const std::string& password2);

// Appends the parent's row, its password hashed as every login password is,
// and makes it durable; returns the new parent as the console's user.
TUser AddFirstParent(platform::db::Database& database, const std::string& name,
                     const std::string& password);

// The parent's answers after the first parent account exists.
struct TFirstRunSteps {
    std::function<bool()> ChooseSimpleInterface; // true: the simple interface
    std::function<bool()> AskWizardQuestion;     // true: the parent takes the wizard
    std::function<bool()> ShowSettingsWizard;    // true: the wizard ended with "Ok"
};

// Stores the chosen interface in the settings record. Unless the parent
// took the advanced interface and ran the wizard to its end, table user is
// left with the parents and one default child.
void AfterFirstParent(const TFirstRunSteps& steps, foundation::TSettings& settings,
                      platform::db::Database& database);

} // namespace console

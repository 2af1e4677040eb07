#pragma once

#include "console/core/ChildInfo.h"
#include "console/core/ConsolePrompts.h"
#include "foundation/core/Settings.h"
#include "platform/db/Database.h"

#include <array>
#include <optional>
#include <string>

// What the settings wizard holds while it is open: up to four children's
// profiles, the page it moves to next and the automatic-update choice. It
// reads table user when the wizard opens and replaces every child profile
// when the wizard finishes; nothing reaches the database in between.
namespace console {

inline constexpr int kWizardChildren = 4;
// Record i starts with the password kDefaultChildPasswordWord + i.
inline constexpr const char* kDefaultChildPasswordWord = "haslo";

inline constexpr const char* kMoreThanFourChildrenText =
    "Uwaga! Czarodziej może pomóc w definiowaniu do czterech profili dzieci. \r\nPonieważ masz "
    "więcej niż czworo dzieci profile części z nich zostaną \r\nusunięte. Czy mimo to chcesz "
    "kontynuować?";
inline constexpr const char* kChildNameMissingText = "Proszę wypełnić pole \"Imię dziecka\".";
inline constexpr const char* kNamesMissingText = "Nie zostały podane imiona wszystkich dzieci.";
inline constexpr const char* kNamesRepeatText = "Imiona dzieci nie mogą się powtarzać";
inline constexpr const char* kPasswordOneWordText = "Hasło musi być jednowyrazowe.";
inline constexpr const char* kOnePasswordEmptyText = "Tylko jedno dziecko może nie mieć hasła.";
inline constexpr const char* kPasswordsRepeatText =
    "Hasła poszczególnych dzieci nie mogą się powtarzać.";
inline constexpr const char* kTimeRangeInvalidText =
    "Zanim przejdziesz do następnego kroku musisz poprawić błędnie wpisane godziny.";

// The wizard's pages, in their order.
enum TWizardPage : int {
    wpCount,
    wpOneName,
    wpNames,
    wpContent,
    wpDownloads,
    wpTime,
    wpUpdate,
    wpEnd,
};

// One child of the wizard.
struct TWizardChild {
    // The profile; Info.password is what table user holds (a hash, or ""
    // for no password), kept when NewPassword is empty.
    TChildInfoRec Info;
    // The password typed on the names page.
    std::string NewPassword;
};

// One row of the names page as the parent typed it.
struct TNameRow {
    std::string Name;
    std::string Password;
};

class TSettingsWizardData {
public:
    // Four records with the defaults of a new child named "Dziecko 1" to
    // "Dziecko 4", no child count yet, automatic update on.
    TSettingsWizardData();

    // Reads the child rows of table user in id_user order into the records
    // (Read of them). A fifth child asks whether to go on with four; Ok is
    // false unless the parent answers Yes.
    struct TLoad {
        int Read = 0;
        bool Ok = true;
    };
    TLoad Load(platform::db::Database& database, IConsolePrompts& prompts);

    // 1..4 sets the count (Changed); above 4 only asks for the hint; 0 or
    // less changes nothing. Every call answers the number of steps of the
    // current count.
    struct TCountChange {
        bool Changed = false;
        bool TooManyChildren = false;
        int StepCount = 0;
    };
    TCountChange SetChildCount(int Number);

    // The one-name page: record 1 takes the trimmed name and no password;
    // false (nothing changes) when the name is empty.
    bool SetSingleChildName(const std::string& Name);
    // The warning of the first rule rows 1..n of the names page break (the
    // names given, different without regard to case, one-word passwords, at
    // most one child without a password, different passwords); nullopt
    // when they keep them all.
    std::optional<std::string>
    ValidateNames(const std::array<TNameRow, kWizardChildren>& Rows) const;
    // The four rows into the four records, names and passwords trimmed.
    void CopyNameRows(const std::array<TNameRow, kWizardChildren>& Rows);

    // Where a move from Page towards Target goes instead, and the child
    // whose settings the per-child pages then show (0: the current one
    // stays).
    struct TPageMove {
        int Target;
        int LoadChild;

        bool operator==(const TPageMove&) const = default;
    };
    TPageMove PageChanging(int Page, int Target) const;

    // Stores the automatic-update choice in the settings record, then
    // replaces every child row of table user with records 1..n, all or
    // nothing, made durable. The new rows get new ids.
    void Finish(platform::db::Database& database, foundation::TSettings& settings) const;

    TWizardChild& Child(int Number) { return FChildren.at(Number - 1); }
    const TWizardChild& Child(int Number) const { return FChildren.at(Number - 1); }
    TWizardChild& Current() { return Child(FCurrentChild); }

    int FChildCount = 0;
    int FCurrentChild = 1;
    bool FAutoUpgrade = true;
    std::array<TWizardChild, kWizardChildren> FChildren;
};

// Count page, names page, three pages per child, update page, end page.
int WizardStepCount(int ChildCount);

} // namespace console

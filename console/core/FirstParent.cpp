#include "console/core/FirstParent.h"

#include "console/core/ChildInfo.h"
#include "foundation/core/PasswordHash.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>

namespace console {

namespace {

// Characters, not bytes, of a UTF-8 text.
std::size_t CharacterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

std::optional<TWelcomeRefusal> CheckFirstParent(const std::string& name,
                                                const std::string& password1,
                                                const std::string& password2) {
    if (platform::Trimmed(name).empty())
        return TWelcomeRefusal{kParentNameMissingText, TWelcomeField::wfName};
    if (password1 != password2)
        return TWelcomeRefusal{kParentPasswordsDifferText, TWelcomeField::wfPassword};
    if (CharacterCount(password1) < kMinParentPasswordLength)
        return TWelcomeRefusal{kParentPasswordShortText, TWelcomeField::wfPassword};
    return std::nullopt;
}

TUser AddFirstParent(platform::db::Database& database, const std::string& name,
                     const std::string& password) {
    platform::db::Table user(database, "user", platform::db::Access::ReadWrite);
    user.Append();
    user.FieldByName("name").SetAsString(platform::Trimmed(name));
    user.FieldByName("password").SetAsString(foundation::HashPassword(password));
    user.FieldByName("parent").SetAsBoolean(true);
    user.Post();
    user.FlushBuffers();
    return {user.FieldByName("name").AsString(), user.FieldByName("id_user").AsInteger()};
}

void AfterFirstParent(const TFirstRunSteps& steps, foundation::TSettings& settings,
                      platform::db::Database& database) {
    const bool simple = steps.ChooseSimpleInterface();
    settings.Record.FSimpleInterface = simple;
    settings.Save();
    if (simple || !steps.AskWizardQuestion() || !steps.ShowSettingsWizard())
        ResetChildProfiles(database);
}

} // namespace console

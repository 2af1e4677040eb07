#include "console/core/FirstParent.h"

#include "console/core/ChildInfo.h"
#include "foundation/core/PasswordHash.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

namespace console {

std::size_t ParentPasswordLength(std::string_view Password) {
    return platform::ToCp1250(Password).size();
}

std::optional<TWelcomeRefusal> CheckFirstParent(const std::string& name,
                                                const std::string& password1,
                                                const std::string& password2) {
    if (platform::Trimmed(name).empty())
        return TWelcomeRefusal{kParentNameMissingText, TWelcomeField::wfName};
    if (password1 != password2)
        return TWelcomeRefusal{kParentPasswordsDifferText, TWelcomeField::wfPassword};
    if (ParentPasswordLength(password1) < kMinParentPasswordLength)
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

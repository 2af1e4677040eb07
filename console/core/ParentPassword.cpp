#include "console/core/ParentPassword.h"

#include "console/core/ChildInfo.h"
#include "console/core/FirstParent.h"
#include "foundation/core/AddressCase.h"
#include "foundation/core/InternalError.h"
#include "foundation/core/PasswordHash.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

namespace console {

namespace {

// The one case folding of the system's code page, as the boxes fold.
std::string Normalized(std::string_view Typed) {
    return foundation::FoldAddressCase(platform::Trimmed(Typed));
}

} // namespace

TNewPasswordCheck CheckNewPassword(std::string_view Pass1, std::string_view Pass2,
                                   std::string& Password) {
    std::string first = Normalized(Pass1);
    if (first.empty())
        return TNewPasswordCheck::npEmpty;
    if (ParentPasswordLength(first) < kMinParentPasswordLength)
        return TNewPasswordCheck::npTooShort;
    if (first != Normalized(Pass2))
        return TNewPasswordCheck::npDifferent;
    Password = std::move(first);
    return TNewPasswordCheck::npAccepted;
}

const char* NewPasswordMessage(TNewPasswordCheck Check) {
    switch (Check) {
    case TNewPasswordCheck::npEmpty:
        return kPasswordEmpty;
    case TNewPasswordCheck::npTooShort:
        return kPasswordTooShort;
    case TNewPasswordCheck::npDifferent:
        return kPasswordsDiffer;
    default:
        return "";
    }
}

void ChangeParentPassword(platform::db::Database& Database, const std::string& Password) {
    platform::db::Table user(Database, "user", platform::db::Access::ReadWrite);
    if (!LocateParent(user))
        foundation::RaiseInternalError("ZRT115", "Cannot find parent record!");
    user.Edit();
    user.FieldByName("password").SetAsString(foundation::HashPassword(Password));
    user.Post();
    user.FlushBuffers();
}

} // namespace console

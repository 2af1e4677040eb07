#include "console/core/ParentLogin.h"

#include "console/core/ChildInfo.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/core/Tekst.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/SessionUser.h"

#include <algorithm>
#include <stdexcept>

namespace console {

namespace {

void ClearEmergencyPassword(platform::db::Table& user) {
    if (user.FieldByName("damagepass").AsString().empty())
        return;
    user.Edit();
    user.FieldByName("damagepass").SetAsString("");
    user.Post();
}

bool IsEmergencyPasswordText(const std::string& text) {
    return text.size() == 11 && std::all_of(text.begin(), text.end(), [&](char c) {
               return (c >= '0' && c <= '9') || c == '-';
           });
}

} // namespace

bool MayCreateParentAccount() {
    return platform::IsMachineAdministrator(platform::SessionUid());
}

std::string UnlockCodeKey() {
    std::optional<std::string> key = platform::ReadInstallSecret(kUnlockCodeKeyName);
    if (!key || key->empty())
        throw std::runtime_error("The installation setting \"UnlockCodeKey\" is missing");
    return *key;
}

TLoginMatch CheckPassword(platform::db::Table& user, const std::string& typed,
                          const std::function<std::string()>& unlockKey) {
    std::string pending = user.FieldByName("damagepass").AsString();
    TLoginMatch match = TLoginMatch::lmNone;
    if (foundation::VerifyPassword(user.FieldByName("password").AsString(), typed))
        match = TLoginMatch::lmPassword;
    else if (!pending.empty() && pending == foundation::KeyedDigest(unlockKey(), typed))
        match = TLoginMatch::lmEmergency;
    if (match != TLoginMatch::lmNone)
        ClearEmergencyPassword(user);
    return match;
}

std::string RequestUnlockCode(platform::db::Table& user, const std::string& unlockKey) {
    std::string emergency = NewEmergencyPassword();
    user.Edit();
    user.FieldByName("damagepass").SetAsString(foundation::KeyedDigest(unlockKey, emergency));
    user.Post();
    return UnlockCode(emergency, unlockKey);
}

std::string UnlockCode(const std::string& emergencyPassword, const std::string& unlockKey) {
    return foundation::XorHexEncode(unlockKey, emergencyPassword);
}

std::optional<std::string> EmergencyPasswordOf(const std::string& unlockCode,
                                               const std::string& unlockKey) {
    std::optional<std::string> text = foundation::XorHexDecode(unlockKey, unlockCode);
    if (!text || !IsEmergencyPasswordText(*text))
        return std::nullopt;
    return text;
}

} // namespace console

#include "console/core/ParentLogin.h"

#include "console/core/ChildInfo.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/core/Tekst.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/SessionUser.h"

#include <algorithm>
#include <cstdio>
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

constexpr std::size_t kUnlockCodeBytes = 11;

bool IsUnlockCode(const std::string& text) {
    return text.size() == kUnlockCodeBytes * 2 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Three groups of three digits from a keyed digest of the code: uniform
// enough (60 bits reduced to 10^9), and only the key's holder can tell them.
std::string EmergencyPasswordFor(const std::string& code, const std::string& unlockKey) {
    std::string digest = foundation::KeyedDigest(unlockKey, "emergency password:" + code);
    unsigned long long value = std::stoull(digest.substr(0, 15), nullptr, 16) % 1000000000ull;
    char text[12];
    std::snprintf(text, sizeof text, "%03llu-%03llu-%03llu", value / 1000000, value / 1000 % 1000,
                  value % 1000);
    return text;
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
    else if (IsUnlockCode(pending) && typed == EmergencyPasswordFor(pending, unlockKey()))
        match = TLoginMatch::lmEmergency;
    if (match != TLoginMatch::lmNone)
        ClearEmergencyPassword(user);
    return match;
}

std::string NewUnlockCode() {
    return foundation::RandomHex(kUnlockCodeBytes);
}

std::string RequestUnlockCode(platform::db::Table& user) {
    std::string pending = user.FieldByName("damagepass").AsString();
    if (IsUnlockCode(pending))
        return pending;
    std::string code = NewUnlockCode();
    user.Edit();
    user.FieldByName("damagepass").SetAsString(code);
    user.Post();
    return code;
}

std::optional<std::string> EmergencyPasswordOf(const std::string& unlockCode,
                                               const std::string& unlockKey) {
    if (!IsUnlockCode(unlockCode))
        return std::nullopt;
    return EmergencyPasswordFor(unlockCode, unlockKey);
}

} // namespace console

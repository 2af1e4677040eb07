#include "console/core/OptionsSettings.h"

#include "foundation/core/SharedBlock.h"
#include "foundation/core/StrUtils.h"
#include "platform/codepage/Codepage.h"
#include "platform/process/Process.h"
#include "platform/sysroot/AsciiText.h"

#include <charconv>

namespace console {

namespace {

template <std::size_t N> std::string FromRecord(const foundation::ShortString<N>& Text) {
    return platform::FromCp1250(Text.Get());
}

template <std::size_t N> void ToRecord(foundation::ShortString<N>& Field, const std::string& Text) {
    Field.Set(platform::ToCp1250(Text));
}

// The port's value; -1 for a text IsNumber refuses, a lone "-" or a number
// beyond the field.
std::int32_t PortValue(const std::string& Text) {
    if (!foundation::IsNumber(Text))
        return -1;
    const std::string digits = platform::Trimmed(Text);
    std::int32_t value = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return -1;
    return value;
}

} // namespace

TProxyTexts ProxyTexts(const foundation::ProxyRecord& Proxy) {
    TProxyTexts texts;
    texts.Enabled = Proxy.FEnabled;
    texts.Server = FromRecord(Proxy.FServer);
    texts.Port = Proxy.FPort < 0 ? std::string() : std::to_string(Proxy.FPort);
    texts.User = FromRecord(Proxy.FUser);
    texts.Password = FromRecord(Proxy.FPassword);
    return texts;
}

foundation::ProxyRecord MakeProxyRecord(const TProxyTexts& Texts) {
    foundation::ProxyRecord proxy{};
    proxy.FEnabled = Texts.Enabled;
    ToRecord(proxy.FServer, Texts.Server);
    proxy.FPort = PortValue(Texts.Port);
    ToRecord(proxy.FUser, Texts.User);
    ToRecord(proxy.FPassword, Texts.Password);
    return proxy;
}

void SaveOptionsSettings(foundation::TSettings& Settings, bool AutoUpdateDb, bool UpdateExeFiles,
                         const foundation::ProxyRecord& Proxy) {
    Settings.Record.FAutoUpdateDb = AutoUpdateDb;
    Settings.Record.FUpdateExeFiles = UpdateExeFiles;
    Settings.Record.FProxy = Proxy;
    Settings.Save();
}

void StampSettingsChange() {
    foundation::PublishSettingsStamp(static_cast<std::int32_t>(platform::GetTickCount()));
}

bool RunInOptionsTransaction(NamedTransactions& Transactions,
                             const std::function<bool()>& ShowModal,
                             const std::function<void()>& ApplyChanges) {
    if (!ShowModal())
        return false;
    Transactions.StartTransaction(kOptionsTransaction);
    try {
        ApplyChanges();
        Transactions.CommitTransaction();
    } catch (...) {
        if (!Transactions.Names().empty())
            Transactions.RollbackTransactions();
        throw;
    }
    StampSettingsChange();
    return true;
}

} // namespace console

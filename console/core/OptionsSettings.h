#pragma once

#include "console/core/NamedTransactions.h"
#include "foundation/core/Settings.h"

#include <functional>
#include <string>

// What the options dialog does besides its controls: the proxy between the
// settings record and the frame's texts, the settings it saves at OK, the
// stamp that tells the filters, and the one named transaction that brings
// the dialog's database changes in at OK.
namespace console {

inline constexpr const char* kOptionsTransaction = "ZRT82";

// The proxy frame's boxes (UTF-8); an empty port is no port.
struct TProxyTexts {
    bool Enabled = false;
    std::string Server;
    std::string Port;
    std::string User;
    std::string Password;

    bool operator==(const TProxyTexts&) const = default;
};

// LoadProxy: a negative port shows empty.
TProxyTexts ProxyTexts(const foundation::ProxyRecord& Proxy);
// SaveProxy: a whole record; texts cut to the record's 64 characters, the
// port -1 unless IsNumber accepts its text (and it fits a port number's
// field).
foundation::ProxyRecord MakeProxyRecord(const TProxyTexts& Texts);

// SaveSettings: the update switches and the proxy into the record, and the
// record into its file (the file's result is not looked at).
void SaveOptionsSettings(foundation::TSettings& Settings, bool AutoUpdateDb, bool UpdateExeFiles,
                         const foundation::ProxyRecord& Proxy);

// FSettingsStamp := the tick count, so each filter has the agent reload.
void StampSettingsChange();

// ShowOptionsDialog's frame. The dialog edits a copy (TOptionsStage), so
// nothing holds the database while it is shown (ShowModal: true when
// confirmed). Confirmed: ApplyChanges inside the named transaction "ZRT82",
// which then commits, then the stamp. Not confirmed: nothing is written. A
// failure while applying rolls back and passes on. Returns ShowModal's answer.
bool RunInOptionsTransaction(NamedTransactions& Transactions,
                             const std::function<bool()>& ShowModal,
                             const std::function<void()>& ApplyChanges);

} // namespace console

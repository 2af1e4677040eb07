#include "console/core/ui/TVigilorApp.h"

#include "foundation/core/StrUtils.h"
#include "platform/ipc/WindowMessages.h"

#include <QDate>
#include <QLocale>

namespace console {

TUser CurrentUser;

QString ShortDate(foundation::TDateTime Value) {
    const foundation::DateParts parts = foundation::DecodeDate(Value);
    return QLocale::system().toString(QDate(parts.Year, parts.Month, parts.Day),
                                      QLocale::ShortFormat);
}

QString UpdateDate(foundation::TDateTime Value) {
    return Value >= 1.0 ? ShortDate(Value) : QStringLiteral("brak");
}

TVigilorApp::TVigilorApp(const std::string& AppCode) : TQMApp(AppCode) {
    FSingleChildId = -1;
}

void TVigilorApp::AddAppInfo(std::vector<std::string>& Strings) const {
    TQMApp::AddAppInfo(Strings);
    Strings.push_back(ShortDate(FLastDBUpdate).toStdString());
    Strings.push_back(foundation::BoolToText(FOneChildMode, false));
}

bool SwitchToRunningConsole() {
    const platform::ipc::HWND window = platform::ipc::FindWindow(
        std::string(kConsoleWindowClass), std::string(kConsoleWindowCaption));
    return window != 0 && platform::ipc::SetForegroundWindow(window);
}

} // namespace console

#include "service/ServiceErrors.h"

#include "platform/notify/MessageBox.h"

#include <cstdio>
#include <syslog.h>

namespace service {

void ServiceFatalBox(const std::string& Text) {
    platform::MessageBox("Błąd krytyczny. Jeśli problem się powtórzy przeinstaluj program\nlub "
                         "skontaktuj się z producentem Vigilora!\nOpis błędu:" +
                             Text,
                         kServiceFatalCaption, platform::MB_SERVICE_NOTIFICATION);
}

void Win32ErrorText(const std::string& FunctionName, int code, const std::string& systemText) {
    if (code == 0) {
        ServiceFatalBox("Błąd wywołania funkcji API");
        return;
    }
    ServiceFatalBox("Win32Error Funkcja: " + FunctionName + "\nkod: " + std::to_string(code) +
                    "\n" + systemText);
}

void ServiceLog(const std::string& line) {
    ::syslog(LOG_INFO, "vigilorservice: %s", line.c_str());
    std::fprintf(stderr, "vigilorservice: %s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace service

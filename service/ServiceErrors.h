#pragma once

#include <string>

// The service's error reporting: boxes with MB_SERVICE_NOTIFICATION from the
// service's process, and its log (system journal and stderr).
namespace service {

inline constexpr const char* kServiceFatalCaption = "Vigilor - Błąd wewnętrzny serwisu systemowego";

// "Błąd krytyczny. ...\nOpis błędu:" followed directly by Text.
void ServiceFatalBox(const std::string& Text);

// Reports a failed system call: "Win32Error Funkcja: <name>\nkod: <code>\n<text>",
// or "Błąd wywołania funkcji API" when the code is 0.
void Win32ErrorText(const std::string& FunctionName, int code, const std::string& systemText);

// One line of the service's log.
void ServiceLog(const std::string& line);

} // namespace service

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Message boxes without an owner window. Every box goes to the system journal
// (syslog) and to stderr; when $VIGILOR_MESSAGEBOX_LOG names a file, one line
// is appended to it per box (caption TAB text, with backslash, tab, CR and LF
// escaped as \\ \t \r \n) so a test can read the boxes a child process showed.
// A Qt program installs a presenter to also show the box on screen.
namespace platform {

inline constexpr unsigned MB_OK = 0x00000000;
inline constexpr unsigned MB_OKCANCEL = 0x00000001;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr unsigned MB_YESNOCANCEL = 0x00000003;
inline constexpr unsigned MB_YESNO = 0x00000004;
inline constexpr unsigned MB_RETRYCANCEL = 0x00000005;
inline constexpr unsigned MB_TYPEMASK = 0x0000000F;
inline constexpr unsigned MB_ICONHAND = 0x00000010;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x00000020;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x00000040;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_ICONMASK = 0x000000F0;
inline constexpr unsigned MB_DEFBUTTON2 = 0x00000100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x00000200;
inline constexpr unsigned MB_APPLMODAL = 0x00000000;
inline constexpr unsigned MB_SYSTEMMODAL = 0x00001000;
inline constexpr unsigned MB_TASKMODAL = 0x00002000;
inline constexpr unsigned MB_SETFOREGROUND = 0x00010000;
inline constexpr unsigned MB_TOPMOST = 0x00040000;
inline constexpr unsigned MB_SERVICE_NOTIFICATION = 0x00200000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr const char* kMessageBoxLogVariable = "VIGILOR_MESSAGEBOX_LOG";

// Shows the box and returns the button chosen: the presenter's answer, or,
// with no presenter, the default button (MB_DEFBUTTON2/3 or the first).
// Text and caption are UTF-8.
int MessageBox(std::string_view text, std::string_view caption, unsigned flags);

using MessageBoxPresenter =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;
// Installs (or, with an empty function, removes) the presenter.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

struct CapturedMessageBox {
    std::string caption;
    std::string text;
    bool operator==(const CapturedMessageBox&) const = default;
};

// Reads a capture file written through $VIGILOR_MESSAGEBOX_LOG; empty when
// the file is missing.
std::vector<CapturedMessageBox> ReadCapturedMessageBoxes(const std::string& logFile);

} // namespace platform

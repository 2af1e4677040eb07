#pragma once

// The kinds of a message box and the answers it gives, without Qt: the
// console's core asks its questions with them, and the Qt message dialog
// (foundation/ui/MessageDlg.h) shows them.
namespace foundation {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The button pressed; mrNone when the box was closed without one.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

} // namespace foundation

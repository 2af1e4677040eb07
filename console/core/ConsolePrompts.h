#pragma once

#include "foundation/core/MessageKinds.h"

#include <stdexcept>
#include <string>

// The questions and messages of the console's data module. TdmMain shows
// them in its themed message box (ThemeMessage); the core asks through this
// interface, so every road through it runs without a window, with a scripted
// answer.
namespace console {

using foundation::TMsgDlgType;

// A set of buttons: these or-ed (the bits of foundation::ui::TMsgDlgBtn).
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYes = 1 << 0;
inline constexpr TMsgDlgButtons mbNo = 1 << 1;
inline constexpr TMsgDlgButtons mbOK = 1 << 2;
inline constexpr TMsgDlgButtons mbCancel = 1 << 3;
inline constexpr TMsgDlgButtons mbAbort = 1 << 4;
inline constexpr TMsgDlgButtons mbRetry = 1 << 5;
inline constexpr TMsgDlgButtons mbIgnore = 1 << 6;
inline constexpr TMsgDlgButtons mbHelp = 1 << 7;

using foundation::TModalResult;
using enum foundation::TModalResult;

class IConsolePrompts {
public:
    virtual ~IConsolePrompts() = default;
    // helpContext 0: the box has no help topic.
    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons, int helpContext) = 0;
};

// Ends an operation after its message was shown: the console's exception
// handling reports nothing for it.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

} // namespace console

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

// A set of buttons: foundation::TMsgDlgBtn's bits or-ed.
using TMsgDlgButtons = unsigned;
using enum foundation::TMsgDlgBtn;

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

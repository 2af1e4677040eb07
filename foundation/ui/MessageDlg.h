#pragma once

// The class library's message dialog: a message type, a set of buttons and a
// modal result, shown as a Qt message box. The console's themed box is the
// same dialog with the skin's style sheet, its own font, centred on screen.

#include "foundation/core/MessageKinds.h"

#include <QFlags>
#include <QFont>
#include <QString>
#include <optional>

class QWidget;

namespace foundation::ui {

using foundation::TMsgDlgType;

using foundation::TMsgDlgBtn;
using enum foundation::TMsgDlgBtn;
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)

using foundation::TModalResult;
using enum foundation::TModalResult;

struct TMessageDlgLook {
    QString StyleSheet;        // empty: the plain system look
    std::optional<QFont> Font; // of the text and the buttons
    bool CentreOnScreen = false;
    // The topic of the Help button (mbHelp); 0: the window under the box.
    qintptr HelpContext = 0;
};

// Shows the message modally and answers the button pressed (closing the box
// answers Cancel when it has that button, else the first button's result).
// Help asks the application's help handler for the box's topic and leaves
// the box open. A text's hard line breaks are its only breaks while its
// longest line fits three quarters of the screen.
TModalResult MessageDlg(const QString& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        const TMessageDlgLook& Look = {}, QWidget* Parent = nullptr);

} // namespace foundation::ui

// Beside the buttons' enumeration, so that argument-dependent lookup finds it.
namespace foundation {
Q_DECLARE_OPERATORS_FOR_FLAGS(ui::TMsgDlgButtons)
}

#pragma once

// The themed message box of the programs that carry a skin (the console and
// the updater): the skin's style sheet, the box's own font, centred on the
// screen.

#include "foundation/ui/MessageDlg.h"
#include "foundation/ui/ThemeEngine.h"

namespace foundation::ui {

TModalResult ThemeMessage(const TTeThemeEngine& Engine, const QString& Text, TMsgDlgType Type,
                          TMsgDlgButtons Buttons, qintptr HelpContext = 0);

} // namespace foundation::ui

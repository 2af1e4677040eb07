#include "foundation/ui/ThemeMessage.h"

namespace foundation::ui {

TModalResult ThemeMessage(const TTeThemeEngine& Engine, const QString& Text, TMsgDlgType Type,
                          TMsgDlgButtons Buttons, qintptr HelpContext) {
    TMessageDlgLook look;
    look.StyleSheet = Engine.StyleSheet();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    look.Font = font;
    look.CentreOnScreen = true;
    look.HelpContext = HelpContext;
    return MessageDlg(Text, Type, Buttons, look);
}

} // namespace foundation::ui

#include "foundation/ui/ThemeMessage.h"

namespace foundation::ui {

TModalResult ThemeMessage(const TTeThemeEngine& Engine, const QString& Text, TMsgDlgType Type,
                          TMsgDlgButtons Buttons) {
    TMessageDlgLook look;
    look.StyleSheet = Engine.StyleSheet();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    look.Font = font;
    look.CentreOnScreen = true;
    return MessageDlg(Text, Type, Buttons, look);
}

} // namespace foundation::ui

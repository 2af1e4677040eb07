#include "foundation/ui/T_fraStdFrame.h"

#include "foundation/ui/TStdFormsVariant.h"

namespace foundation::ui {

T_fraStdFrame::T_fraStdFrame(QWidget* Parent) : QFrame(Parent) {
    StdFormsVariant().TraceFrame("Constructor");
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    setFont(font);
}

T_fraStdFrame::~T_fraStdFrame() {
    StdFormsVariant().TraceFrame("Destructor");
}

void T_fraStdFrame::ActivateFrame() {}

} // namespace foundation::ui

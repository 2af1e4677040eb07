#pragma once

class QWidget;

namespace foundation::ui {

// Places a window in the middle of the screen it is on.
void CenterOnScreen(QWidget& Window);

} // namespace foundation::ui

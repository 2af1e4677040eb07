#pragma once

namespace foundation::ui {

// The platform's message boxes of a Qt program appear on screen, unless a
// test collects them in a file (VIGILOR_MESSAGEBOX_LOG), where nobody would
// be there to close them.
void InstallMessageBoxPresenter();

} // namespace foundation::ui

#include "helpdesk/ui/TScrollbinderApplication.h"

#include "helpdesk/ui/Komunika.h"
#include "platform/notify/MessageBox.h"

#include <exception>

namespace helpdesk {

TScrollbinderApplication::TScrollbinderApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool TScrollbinderApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), applicationName().toStdString(),
                             platform::MB_OK | platform::MB_ICONERROR);
    } catch (...) {
        platform::MessageBox("Unexpected error.", applicationName().toStdString(),
                             platform::MB_OK | platform::MB_ICONERROR);
    }
    return false;
}

void ShowBoxesInMessageWindow() {
    platform::SetMessageBoxPresenter(
        [](const std::string& text, const std::string&, unsigned flags) {
            const unsigned icon = flags & platform::MB_ICONMASK;
            const std::uint8_t kind = icon == platform::MB_ICONERROR      ? 3
                                      : icon == platform::MB_ICONWARNING  ? 2
                                      : icon == platform::MB_ICONQUESTION ? 1
                                                                          : 0;
            PokazInformacje(text, kind, {});
            return platform::IDOK;
        });
}

} // namespace helpdesk

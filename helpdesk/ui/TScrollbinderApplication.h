#pragma once

#include <QApplication>

namespace helpdesk {

// The help program's application: an error that escapes a window's handler
// goes to the message window and the program goes on, instead of ending it.
class TScrollbinderApplication : public QApplication {
public:
    TScrollbinderApplication(int& argc, char** argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Shows the boxes of the process (platform::MessageBox) in the help
// program's message window.
void ShowBoxesInMessageWindow();

} // namespace helpdesk

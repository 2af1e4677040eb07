#pragma once

// The base of the frames that windows place on their pages: Arial 13 pixels
// of its own, whatever the parent's font.

#include <QFrame>

namespace foundation::ui {

class T_fraStdFrame : public QFrame {
    Q_OBJECT
public:
    explicit T_fraStdFrame(QWidget* Parent = nullptr);
    ~T_fraStdFrame() override;

    // Called by the window when the page holding the frame becomes active.
    virtual void ActivateFrame();
};

} // namespace foundation::ui

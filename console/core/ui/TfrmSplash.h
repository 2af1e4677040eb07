#pragma once

// The splash window shown while the console starts: borderless, 282 x 224
// pixels, centred on the desktop and shaped by its picture's mask. It has no
// behaviour of its own.

#include <QWidget>
#include <memory>

namespace Ui {
class TfrmSplash;
}

namespace console {

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget* Parent = nullptr);
    ~TfrmSplash() override;

    // Shows the window and paints it once, before the start goes on.
    void ShowAndPaint();

private:
    std::unique_ptr<Ui::TfrmSplash> ui_;
};

// The splash picture; its transparent pixels are outside the window.
QImage SplashPicture();

} // namespace console

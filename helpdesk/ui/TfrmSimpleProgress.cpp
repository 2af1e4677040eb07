/*
 * Keeps one shared progress window: `ShowSimpleProgress` creates it on first use,
 * `HideSimpleProgress` destroys it, and `UpdateSimpleProgress` requires it to exist. The window is
 * frameless, stays on top and is centred on the primary screen. A single-shot timer can delay its
 * appearance, and a second timer steps a picture through five standard icons. `processEvents`
 * calls around each change let the window paint while the caller keeps the event loop busy.
 */
#include "helpdesk/ui/TfrmSimpleProgress.h"

#include "foundation/core/InternalError.h"
#include "ui_TfrmSimpleProgress.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <cmath>

namespace helpdesk {
namespace {

// This owns the window; `reset` destroys it together with both of its timers.
std::unique_ptr<TfrmSimpleProgress> progressWindow;

constexpr int kShowDelayMs = 800;
constexpr int kAnimationStepMs = 120;

// `repaint` paints the window at once instead of waiting for the event loop.
void ShowNow(TfrmSimpleProgress& progress) {
    progress.show();
    progress.repaint();
}

} // namespace

TfrmSimpleProgress::TfrmSimpleProgress()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TfrmSimpleProgress>()) {
    ui->setupUi(this);
    tmrShow.setInterval(kShowDelayMs);
    tmrShow.setSingleShot(true);
    connect(&tmrShow, &QTimer::timeout, this, [this] { ShowNow(*this); });
    animation_.setInterval(kAnimationStepMs);
    connect(&animation_, &QTimer::timeout, this, &TfrmSimpleProgress::Animate);
    // The constructor sets the first frame, and `Animate` starts the step timer because it is not
    // yet running.
    Animate();
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmSimpleProgress::~TfrmSimpleProgress() = default;

// The turning picture: the standard "busy" icons in turn.
void TfrmSimpleProgress::Animate() {
    static const QStyle::StandardPixmap kFrames[] = {QStyle::SP_BrowserReload, QStyle::SP_ArrowUp,
                                                     QStyle::SP_ArrowRight, QStyle::SP_ArrowDown,
                                                     QStyle::SP_ArrowLeft};
    ui->RxGIFAnimator->setPixmap(
        QApplication::style()->standardIcon(kFrames[frame_++ % 5]).pixmap(32, 32));
    if (!animation_.isActive())
        animation_.start();
}

TfrmSimpleProgress* SimpleProgress() {
    return progressWindow.get();
}

void ShowSimpleProgress(const std::string& Title, std::uint8_t Flags) {
    QApplication::processEvents();
    if (!progressWindow)
        progressWindow = std::make_unique<TfrmSimpleProgress>();
    auto& form = progressWindow->Form();
    form.labTitle->setText(QString::fromStdString(Title));
    progressWindow->Flags = Flags;
    // The bar is hidden and the window shrunk by twice the bar's height only once; a reused window
    // whose bar is already hidden is not shrunk again.
    if (Flags & kProgressNoBar) {
        if (!form.ProgressBar->isHidden()) {
            form.ProgressBar->hide();
            progressWindow->resize(progressWindow->width(),
                                   progressWindow->height() - 2 * form.ProgressBar->height());
        }
    }
    // The wait cursor pushed here is popped by `HideSimpleProgress`, but only if the last flags
    // still ask for the hourglass.
    if (Flags & kProgressHourglass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // A delayed window appears after 800 ms; hiding it sooner stops the timer, so it never shows.
    if (Flags & kProgressDelayed)
        progressWindow->tmrShow.start();
    else
        ShowNow(*progressWindow);
    QApplication::processEvents();
}

void UpdateSimpleProgress(const std::string& Title, double Fraction) {
    QApplication::processEvents();
    if (Fraction < 0 || Fraction > 1)
        foundation::RaiseInternalError("ZRW37", "Wrong parameters");
    if (!progressWindow)
        foundation::RaiseInternalError("ZRW38", "Form not exists!");
    if (!Title.empty())
        progressWindow->Form().labTitle->setText(QString::fromStdString(Title));
    // The fraction becomes a rounded percent; for example, 0.456 sets the bar to 46.
    progressWindow->Form().ProgressBar->setValue(static_cast<int>(std::nearbyint(Fraction * 100)));
    progressWindow->repaint();
    QApplication::processEvents();
    QApplication::processEvents();
}

void HideSimpleProgress() {
    if (!progressWindow)
        return;
    progressWindow->tmrShow.stop();
    // The cursor is restored only when the hourglass flag is set and an override cursor is still
    // active.
    if ((progressWindow->Flags & kProgressHourglass) && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    progressWindow.reset();
}

} // namespace helpdesk

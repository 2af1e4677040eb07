#include "console/core/ui/TfrmVigilorProgress.h"

#include "foundation/core/InternalError.h"
#include "ui_TfrmVigilorProgress.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace console {

namespace {

constexpr int kFrameMs = 80;
constexpr int kFrames = 12;

TfrmVigilorProgress*& Window() {
    static TfrmVigilorProgress* window = nullptr;
    return window;
}

void ProcessPendingMessages(int times) {
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

void SetBarOf(int bar, const std::string& title, double fraction) {
    ProcessPendingMessages(1);
    if (fraction < 0 || fraction > 1)
        foundation::RaiseInternalError("ZRW37", "Wrong parameters");
    TfrmVigilorProgress* window = Window();
    if (!window)
        foundation::RaiseInternalError("ZRW38", "Form not exists!");
    if (!title.empty())
        window->SetTitle(title);
    window->SetBar(bar, fraction);
    window->repaint();
    ProcessPendingMessages(2);
}

} // namespace

TfrmVigilorProgress::TfrmVigilorProgress(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      ui_(std::make_unique<Ui::TfrmVigilorProgress>()) {
    ui_->setupUi(this);
    connect(&animation_, &QTimer::timeout, this, &TfrmVigilorProgress::TurnPicture);
    TurnPicture();
}

TfrmVigilorProgress::~TfrmVigilorProgress() = default;

void TfrmVigilorProgress::Arrange(const std::string& title, int kind) {
    animation_.start(kFrameMs);
    SetTitle(title);
    const int half = ui_->ProgressBar1->height() / 2;
    int height = 0;
    switch (kind) {
    case 0:
        height = ui_->ProgressBar1->y() + half;
        break;
    case 1:
        height = ui_->ProgressBar2->y() + half;
        break;
    case 2:
        height = ui_->ProgressBar2->geometry().bottom() + 1 + half;
        break;
    default:
        foundation::RaiseInternalError("ZRT78", "Unhandled progress type!");
    }
    ui_->ProgressBar1->setVisible(kind >= 1);
    ui_->ProgressBar2->setVisible(kind == 2);
    setFixedSize(width(), height);
}

void TfrmVigilorProgress::SetTitle(const std::string& title) {
    ui_->labTitle->setText(QString::fromStdString(title));
}

std::string TfrmVigilorProgress::Title() const {
    return ui_->labTitle->text().toStdString();
}

void TfrmVigilorProgress::SetBar(int bar, double fraction) {
    // nearbyint rounds halves to even in the default rounding mode.
    const int position = static_cast<int>(std::nearbyint(fraction * 100));
    (bar == 1 ? ui_->ProgressBar1 : ui_->ProgressBar2)->setValue(position);
}

int TfrmVigilorProgress::BarPosition(int bar) const {
    return (bar == 1 ? ui_->ProgressBar1 : ui_->ProgressBar2)->value();
}

bool TfrmVigilorProgress::BarShown(int bar) const {
    return !(bar == 1 ? ui_->ProgressBar1 : ui_->ProgressBar2)->isHidden();
}

// A ring of dots, one brighter, that moves on a step each frame.
void TfrmVigilorProgress::TurnPicture() {
    const int side = ui_->RxGIFAnimator->width();
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(side / 2.0, side / 2.0);
    for (int i = 0; i < kFrames; ++i) {
        QColor dot = palette().color(QPalette::Highlight);
        dot.setAlpha(i == frame_ ? 255 : 70);
        painter.setBrush(dot);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(0, -side * 0.38), side * 0.08, side * 0.08);
        painter.rotate(360.0 / kFrames);
    }
    painter.end();
    ui_->RxGIFAnimator->setPixmap(picture);
    frame_ = (frame_ + 1) % kFrames;
}

TfrmVigilorProgress* ProgressWindow() {
    return Window();
}

void ShowProgress(const std::string& title, int kind) {
    ProcessPendingMessages(1);
    if (!Window())
        Window() = new TfrmVigilorProgress();
    Window()->Arrange(title, kind);
    Window()->show();
    ProcessPendingMessages(10);
}

void SetProgress(const std::string& title, double fraction) {
    SetBarOf(1, title, fraction);
}

void SetTotalProgress(const std::string& title, double fraction) {
    SetBarOf(2, title, fraction);
}

void HideProgress() {
    delete Window();
    Window() = nullptr;
}

bool IsProgressShown() {
    return Window() != nullptr;
}

void ProgressWindowDisplay::ShowProgress(const std::string& title, int kind) {
    console::ShowProgress(title, kind);
}
void ProgressWindowDisplay::SetProgress(const std::string& title, double fraction) {
    console::SetProgress(title, fraction);
}
void ProgressWindowDisplay::SetTotalProgress(const std::string& title, double fraction) {
    console::SetTotalProgress(title, fraction);
}
void ProgressWindowDisplay::HideProgress() {
    console::HideProgress();
}
bool ProgressWindowDisplay::IsProgressShown() const {
    return console::IsProgressShown();
}

} // namespace console

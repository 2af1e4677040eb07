#include "foundation/ui/ThemeEngine.h"

#include <QApplication>
#include <QMetaClassInfo>
#include <QStyle>
#include <QWidget>

namespace foundation::ui {

namespace {

using ColorTable = std::array<QRgb, kThemeColorCount>;

// By number: 0 text, 1 button face, 2 button face (lower), 3 border, 4 light
// highlight, 5 hot button, 6 grid and cell background, 7 grid lines, 8
// highlighted row, 9 caption, 10 caption (end), 11 dialog background, 12
// caption text, 13 edit background, 14 edit text, 15 highlight, 16 disabled
// text, 17 pressed button, 18 highlighted text.
constexpr ColorTable kLuna{{0x000000, 0xfcfcfe, 0xdcdcd4, 0x003c74, 0xc1d2ee, 0xffe8a6, 0xffffff,
                            0xc0cad8, 0xc1d2ee, 0x0058ee, 0x3a81f3, 0xece9d8, 0xffffff, 0xffffff,
                            0x000000, 0x316ac5, 0xaca899, 0xe3e2da, 0xffffff}};
constexpr ColorTable kLines{{0x1e1e1e, 0xf4f6f8, 0xd6dde6, 0x5a7896, 0xd8e4f0, 0xe6eef8, 0xffffff,
                             0xb4c3d2, 0xd8e4f0, 0x4a6a8a, 0x7a9aba, 0xe8edf2, 0xffffff, 0xffffff,
                             0x1e1e1e, 0x4a78a6, 0x9aa4ae, 0xc4cfda, 0xffffff}};
constexpr ColorTable kMetalLuna{{0x000000, 0xffffff, 0xd4d3de, 0x5d5c74, 0xd9d8e6, 0xfff0c8,
                                 0xffffff, 0xc6c5d7, 0xd9d8e6, 0x9998b6, 0xc8c7da, 0xe0dfe3,
                                 0x202040, 0xffffff, 0x000000, 0x7574a0, 0xa09fa8, 0xc6c5d7,
                                 0xffffff}};
constexpr ColorTable kKDE{{0x232629, 0xeff0f1, 0xdfe1e3, 0x9fa6ad, 0xd6e9f8, 0xe3f1fb, 0xfcfcfc,
                           0xc8ccd0, 0xd6e9f8, 0x475057, 0x5a646c, 0xeff0f1, 0xfcfcfc, 0xfcfcfc,
                           0x232629, 0x3daee9, 0xa0a4a8, 0xc8ccd0, 0xfcfcfc}};

const ColorTable* TableOf(TThemeClass Theme) {
    switch (Theme) {
    case TThemeClass::TTeThemeLuna:
        return &kLuna;
    case TThemeClass::TTeThemeLines:
        return &kLines;
    case TThemeClass::TTeThemeMetalLuna:
        return &kMetalLuna;
    case TThemeClass::TTeThemeKDE:
        return &kKDE;
    case TThemeClass::TTeTheme:
        break;
    }
    return nullptr;
}

QString Css(const QColor& Color) {
    return Color.name(QColor::HexRgb);
}

} // namespace

QColor ShiftHue(const QColor& Color, std::int32_t Shift) {
    QColor hsv = Color.toHsv();
    if (hsv.hsvHue() < 0) // a grey has no hue
        return Color;
    const int hue = ((hsv.hsvHue() + Shift) % 360 + 360) % 360;
    return QColor::fromHsv(hue, hsv.hsvSaturation(), hsv.value()).toRgb();
}

TTeThemeEngine::TTeThemeEngine(QObject* Parent) : QObject(Parent) {}

void TTeThemeEngine::SetTheme(TThemeClass Theme, std::int32_t HueShift) {
    theme_ = Theme;
    hueShift_ = HueShift;
    emit ThemeChanged();
}

void TTeThemeEngine::SetSkin(std::uint8_t Skin) {
    TThemeClass theme = theme_;
    std::int32_t hueShift = hueShift_;
    SkinToTheme(Skin, theme, hueShift);
    SetTheme(theme, hueShift);
}

std::optional<QColor> TTeThemeEngine::Color(int Index) const {
    const ColorTable* table = TableOf(theme_);
    if (table == nullptr || Index < 0 || Index >= kThemeColorCount)
        return std::nullopt;
    return ShiftHue(QColor::fromRgb((*table)[Index]), hueShift_);
}

QPalette TTeThemeEngine::Palette() const {
    if (IsPlain())
        return QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    const auto c = [this](int Index) { return *Color(Index); };
    QPalette palette;
    palette.setColor(QPalette::Window, c(11));
    palette.setColor(QPalette::WindowText, c(0));
    palette.setColor(QPalette::Base, c(13));
    palette.setColor(QPalette::AlternateBase, c(6));
    palette.setColor(QPalette::Text, c(14));
    palette.setColor(QPalette::Button, c(1));
    palette.setColor(QPalette::ButtonText, c(0));
    palette.setColor(QPalette::Highlight, c(15));
    palette.setColor(QPalette::HighlightedText, c(18));
    palette.setColor(QPalette::Mid, c(3));
    palette.setColor(QPalette::Disabled, QPalette::Text, c(16));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c(16));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c(16));
    return palette;
}

QString TTeThemeEngine::StyleSheet() const {
    if (IsPlain())
        return QString();
    const auto c = [this](int Index) { return Css(*Color(Index)); };
    return QStringLiteral(
               "QDialog, QMainWindow, QFrame#pnlClient { background: %11; color: %0; }\n"
               "QLabel { color: %0; background: transparent; }\n"
               "QPushButton, QToolButton { color: %0; border: 1px solid %3; border-radius: 3px;"
               " padding: 3px 10px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
               " stop:0 %1, stop:1 %2); min-height: 17px; }\n"
               "QToolButton { padding: 1px; }\n"
               "QToolButton[autoRaise=\"true\"] { border: 1px solid transparent;"
               " background: transparent; }\n"
               "QPushButton:hover, QToolButton:hover { background: %5; }\n"
               "QPushButton:pressed, QToolButton:pressed { background: %17; }\n"
               "QToolButton:checked { background: %15; color: %18; }\n"
               "QPushButton:default { border: 2px solid %15; }\n"
               "QPushButton:disabled, QToolButton:disabled { color: %16; }\n"
               "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox { background: %13;"
               " color: %14; border: 1px solid %3; selection-background-color: %15;"
               " selection-color: %18; }\n"
               "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled,"
               " QSpinBox:disabled, QComboBox:disabled { background: %11; color: %16; }\n"
               "QTableView, QTreeView, QListView { background: %6; gridline-color: %7;"
               " border: 1px solid %3; selection-background-color: %15; selection-color: %18; }\n"
               "QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
               " stop:0 %9, stop:1 %10); color: %12; border: 1px solid %3; padding: 2px; }\n"
               "QProgressBar { border: 1px solid %3; background: %13; text-align: center; }\n"
               "QProgressBar::chunk { background: %15; }\n"
               "QTabBar::tab { background: %2; border: 1px solid %3; padding: 3px 8px; }\n"
               "QTabBar::tab:selected { background: %1; }\n")
        .replace(QStringLiteral("%18"), c(18))
        .replace(QStringLiteral("%17"), c(17))
        .replace(QStringLiteral("%16"), c(16))
        .replace(QStringLiteral("%15"), c(15))
        .replace(QStringLiteral("%14"), c(14))
        .replace(QStringLiteral("%13"), c(13))
        .replace(QStringLiteral("%12"), c(12))
        .replace(QStringLiteral("%11"), c(11))
        .replace(QStringLiteral("%10"), c(10))
        .replace(QStringLiteral("%9"), c(9))
        .replace(QStringLiteral("%7"), c(7))
        .replace(QStringLiteral("%6"), c(6))
        .replace(QStringLiteral("%5"), c(5))
        .replace(QStringLiteral("%3"), c(3))
        .replace(QStringLiteral("%2"), c(2))
        .replace(QStringLiteral("%1"), c(1))
        .replace(QStringLiteral("%0"), c(0));
}

void TTeThemeEngine::ApplyTo(QWidget& Window) const {
    Window.setPalette(Palette());
    Window.setStyleSheet(StyleSheet());
}

TTeThemeForm::TTeThemeForm(QWidget& Form) : QObject(&Form), form_(Form) {
    setObjectName(QStringLiteral("TeThemeForm"));
}

void TTeThemeForm::setThemeEngine(QObject* Engine) {
    if (engine_)
        disconnect(engine_, nullptr, this, nullptr);
    engine_ = qobject_cast<TTeThemeEngine*>(Engine);
    if (engine_)
        connect(engine_, &TTeThemeEngine::ThemeChanged, this, &TTeThemeForm::Apply);
    Apply();
}

void TTeThemeForm::Apply() {
    if (engine_)
        engine_->ApplyTo(form_);
}

TTeButton::TTeButton(QWidget* Parent) : QPushButton(Parent) {}

void TTeButton::setThemeEngine(QObject* Engine) {
    engine_ = Engine;
}

TTeSpeedButton::TTeSpeedButton(QWidget* Parent) : QToolButton(Parent) {}

void TTeSpeedButton::setThemeEngine(QObject* Engine) {
    engine_ = Engine;
}

bool IsThemedControl(const QObject& Object) {
    return Object.metaObject()->indexOfClassInfo("TeThemed") >= 0;
}

} // namespace foundation::ui

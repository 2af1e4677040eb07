#pragma once

// The skins: a theme (one of the classes of the skin mapping) with a hue
// shift, turned into a colour table, a palette and a Qt style sheet. The
// plain theme is the system's own look: no style sheet, the system palette.
//
// Themed controls carry a property "ThemeEngine" (an object) and the class
// information "TeThemed"; a form's TTeThemeForm applies its engine's look to
// the form, and the form's controls take it from there.

#include "foundation/core/SkinsCommon.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <optional>

namespace foundation::ui {

// Colours of a theme by number; what each number paints (6 grid and cell
// background, 7 grid lines, 8 highlighted row, 11 dialog background, 15
// highlight, 18 highlighted text) is fixed across themes.
inline constexpr int kThemeColorCount = 19;

class TTeThemeEngine : public QObject {
    Q_OBJECT
public:
    explicit TTeThemeEngine(QObject* Parent = nullptr);

    void SetTheme(TThemeClass Theme, std::int32_t HueShift);
    // SkinToTheme with this engine's hue shift as the caller's value.
    void SetSkin(std::uint8_t Skin);

    TThemeClass Theme() const { return theme_; }
    std::int32_t HueShift() const { return hueShift_; }
    bool IsPlain() const { return theme_ == TThemeClass::TTeTheme; }

    // The theme's colour of that number, hue-shifted; nothing outside the
    // table or for the plain theme (which takes the system's colours).
    std::optional<QColor> Color(int Index) const;
    // Empty for the plain theme.
    QString StyleSheet() const;
    QPalette Palette() const;

    // The engine's look on one top-level window.
    void ApplyTo(QWidget& Window) const;

signals:
    void ThemeChanged();

private:
    TThemeClass theme_ = TThemeClass::TTeTheme;
    std::int32_t hueShift_ = 0;
};

// The hue of every colour turned by Shift degrees; greys stay as they are.
QColor ShiftHue(const QColor& Color, std::int32_t Shift);

// A form's themed frame: while it names an engine, the form has the engine's
// look and follows its changes.
class TTeThemeForm : public QObject {
    Q_OBJECT
    Q_CLASSINFO("TeThemed", "true")
    Q_PROPERTY(QObject* ThemeEngine READ themeEngine WRITE setThemeEngine)
public:
    explicit TTeThemeForm(QWidget& Form);
    QObject* themeEngine() const { return engine_; }
    void setThemeEngine(QObject* Engine);

private:
    void Apply();
    QWidget& form_;
    QPointer<TTeThemeEngine> engine_;
};

// Buttons of the themed look: they take the look of their form; the engine
// they name is the one whose changes repaint them.
class TTeButton : public QPushButton {
    Q_OBJECT
    Q_CLASSINFO("TeThemed", "true")
    Q_PROPERTY(QObject* ThemeEngine READ themeEngine WRITE setThemeEngine)
public:
    explicit TTeButton(QWidget* Parent = nullptr);
    QObject* themeEngine() const { return engine_; }
    void setThemeEngine(QObject* Engine);

private:
    QPointer<QObject> engine_;
};

class TTeSpeedButton : public QToolButton {
    Q_OBJECT
    Q_CLASSINFO("TeThemed", "true")
    Q_PROPERTY(QObject* ThemeEngine READ themeEngine WRITE setThemeEngine)
public:
    explicit TTeSpeedButton(QWidget* Parent = nullptr);
    QObject* themeEngine() const { return engine_; }
    void setThemeEngine(QObject* Engine);

private:
    QPointer<QObject> engine_;
};

// True for a control of the themed look (its class says "TeThemed").
bool IsThemedControl(const QObject& Object);

} // namespace foundation::ui

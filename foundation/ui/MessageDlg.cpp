#include "foundation/ui/MessageDlg.h"

#include "foundation/ui/TScrollbinder.h"
#include "foundation/ui/WindowPlacement.h"
#include "platform/notify/MessageBox.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace foundation::ui {

namespace {

struct ButtonRow {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    const char* Caption;
    TModalResult Result;
};

// In the order the class library lays them out.
constexpr std::array<ButtonRow, 7> kButtons{{
    {mbYes, QMessageBox::Yes, "&Tak", mrYes},
    {mbNo, QMessageBox::No, "&Nie", mrNo},
    {mbOK, QMessageBox::Ok, "OK", mrOk},
    {mbCancel, QMessageBox::Cancel, "Anuluj", mrCancel},
    {mbAbort, QMessageBox::Abort, "&Przerwij", mrAbort},
    {mbRetry, QMessageBox::Retry, "&Ponów", mrRetry},
    {mbIgnore, QMessageBox::Ignore, "&Ignoruj", mrIgnore},
}};

std::pair<QMessageBox::Icon, QString> IconAndTitle(TMsgDlgType Type) {
    switch (Type) {
    case TMsgDlgType::mtWarning:
        return {QMessageBox::Warning, QStringLiteral("Ostrzeżenie")};
    case TMsgDlgType::mtError:
        return {QMessageBox::Critical, QStringLiteral("Błąd")};
    case TMsgDlgType::mtInformation:
        return {QMessageBox::Information, QStringLiteral("Informacja")};
    case TMsgDlgType::mtConfirmation:
        return {QMessageBox::Question, QStringLiteral("Potwierdzenie")};
    case TMsgDlgType::mtCustom:
        break;
    }
    return {QMessageBox::NoIcon, QString()};
}

QStringList HardLines(const QString& Msg) {
    static const QRegularExpression kBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    return Msg.split(kBreak);
}

// The box wraps a text wider than its own limit at that limit, which leaves
// a word or two of each hard line on a line of its own: the text is made at
// least as wide as its longest hard line, up to three quarters of the screen.
void KeepHardLinesWhole(QMessageBox& Box, const QString& Msg) {
    const QStringList lines = HardLines(Msg);
    auto* label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (lines.size() < 2 || label == nullptr)
        return;
    Box.ensurePolished();
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int limit = screen ? screen->availableGeometry().width() * 3 / 4 : 640;
    label->setMinimumWidth(std::min(widest + 2 * label->margin() + 1, limit));
}

// Help leaves the box open: the box closes on every button, so it is shown
// again after the request. A failed request is shown and the box goes on.
void AskForHelp(qintptr Context) {
    try {
        RequestHelp(Context);
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), "Pomoc", platform::MB_OK | platform::MB_ICONWARNING);
    }
}

} // namespace

TModalResult MessageDlg(const QString& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        const TMessageDlgLook& Look, QWidget* Parent) {
    const auto [icon, title] = IconAndTitle(Type);
    QString text = Msg;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, title, text, QMessageBox::NoButton, Parent);
    box.setObjectName(QStringLiteral("MessageDlg"));
    if (!Look.StyleSheet.isEmpty())
        box.setStyleSheet(Look.StyleSheet);
    if (Look.Font)
        box.setFont(*Look.Font);
    TModalResult escape = mrNone;
    QAbstractButton* escapeButton = nullptr;
    for (const ButtonRow& row : kButtons) {
        if (!Buttons.testFlag(row.Button))
            continue;
        QAbstractButton* button = box.addButton(row.Standard);
        button->setText(QString::fromUtf8(row.Caption));
        if (escape == mrNone || row.Result == mrCancel) {
            escape = row.Result;
            escapeButton = button;
        }
    }
    if (box.buttons().isEmpty()) {
        escapeButton = box.addButton(QMessageBox::Ok);
        escapeButton->setText(QStringLiteral("OK"));
        escape = mrOk;
    }
    QAbstractButton* help = nullptr;
    if (Buttons.testFlag(mbHelp)) {
        help = box.addButton(QMessageBox::Help);
        help->setText(QStringLiteral("&Pomoc"));
        // With Help beside it the box no longer finds its escape button.
        box.setEscapeButton(escapeButton);
    }
    KeepHardLinesWhole(box, text);
    if (Look.CentreOnScreen) {
        box.adjustSize();
        CenterOnScreen(box);
    }
    box.exec();
    while (help != nullptr && box.clickedButton() == help) {
        AskForHelp(Look.HelpContext);
        box.exec();
    }
    for (const ButtonRow& row : kButtons)
        if (box.clickedButton() != nullptr &&
            box.standardButton(box.clickedButton()) == row.Standard)
            return row.Result;
    return escape;
}

} // namespace foundation::ui

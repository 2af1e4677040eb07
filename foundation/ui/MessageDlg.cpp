#include "foundation/ui/MessageDlg.h"

#include "foundation/ui/WindowPlacement.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <array>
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

} // namespace

TModalResult MessageDlg(const QString& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons,
                        const TMessageDlgLook& Look, QWidget* Parent) {
    const auto [icon, title] = IconAndTitle(Type);
    QMessageBox box(icon, title, Msg, QMessageBox::NoButton, Parent);
    box.setObjectName(QStringLiteral("MessageDlg"));
    if (!Look.StyleSheet.isEmpty())
        box.setStyleSheet(Look.StyleSheet);
    if (Look.Font)
        box.setFont(*Look.Font);
    TModalResult escape = mrNone;
    for (const ButtonRow& row : kButtons) {
        if (!Buttons.testFlag(row.Button))
            continue;
        QAbstractButton* button = box.addButton(row.Standard);
        button->setText(QString::fromUtf8(row.Caption));
        if (escape == mrNone || row.Result == mrCancel)
            escape = row.Result;
    }
    if (box.buttons().isEmpty()) {
        box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        escape = mrOk;
    }
    if (Look.CentreOnScreen) {
        box.adjustSize();
        CenterOnScreen(box);
    }
    box.exec();
    for (const ButtonRow& row : kButtons)
        if (box.clickedButton() != nullptr &&
            box.standardButton(box.clickedButton()) == row.Standard)
            return row.Result;
    return escape;
}

} // namespace foundation::ui

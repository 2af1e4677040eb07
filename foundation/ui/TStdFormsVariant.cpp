#include "foundation/ui/TStdFormsVariant.h"

namespace foundation::ui {

namespace {

// Before a program installs its own: no stored positions, the console's
// texts.
class TPlainVariant : public TStdFormsVariant {
public:
    std::string FormsKey() const override { return {}; }
    const TStdFormsTexts& Texts() const override {
        static const TStdFormsTexts texts{
            QStringLiteral("Brak rekordów w tabeli!"), QStringLiteral(" (Dodawanie)"),
            QStringLiteral(" (Edycja)"), QStringLiteral(" (Przegląd)"),
            QStringLiteral("Czy na pewno chcesz usunąć dane?")};
        return texts;
    }
};

TStdFormsVariant* installedVariant = nullptr;

} // namespace

TModalResult TStdFormsVariant::Message(const QString& Text, TMsgDlgType Type,
                                       TMsgDlgButtons Buttons) {
    return MessageDlg(Text, Type, Buttons);
}

TStdFormsVariant& StdFormsVariant() {
    static TPlainVariant plain;
    return installedVariant != nullptr ? *installedVariant : plain;
}

void SetStdFormsVariant(TStdFormsVariant* Variant) {
    installedVariant = Variant;
}

} // namespace foundation::ui

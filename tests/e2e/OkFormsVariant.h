#pragma once

// The base forms' look for whole-system runs: every themed message is
// answered with OK.
#include "foundation/ui/TStdFormsVariant.h"

namespace e2e {

class TOkVariant : public foundation::ui::TStdFormsVariant {
public:
    std::string FormsKey() const override { return "\\SOFTWARE\\Quillmoor\\Test\\Forms"; }
    foundation::ui::TModalResult Message(const QString&, foundation::ui::TMsgDlgType,
                                         foundation::ui::TMsgDlgButtons) override {
        return foundation::ui::mrOk;
    }
    const foundation::ui::TStdFormsTexts& Texts() const override { return texts; }
    foundation::ui::TStdFormsTexts texts{"Brak rekordów w tabeli!", " (Dodawanie)", " (Edycja)",
                                         " (Przegląd)", "Czy na pewno chcesz usunąć dane?"};
};

} // namespace e2e

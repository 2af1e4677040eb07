#pragma once

// The base forms' look for window tests: no boxes are shown; every themed
// message and help topic is noted, and messages are answered with Answer.

#include "foundation/ui/TStdFormsVariant.h"

#include <QStringList>

namespace ui_test {

class TRecordingFormsVariant : public foundation::ui::TStdFormsVariant {
public:
    std::string FormsKey() const override { return "\\SOFTWARE\\Quillmoor\\Test\\Forms"; }
    foundation::ui::TModalResult Message(const QString& Text, foundation::ui::TMsgDlgType,
                                         foundation::ui::TMsgDlgButtons) override {
        Messages << Text;
        return Answer;
    }
    void ShowHelpTopic(const QString& Topic) override { Topics << Topic; }
    const foundation::ui::TStdFormsTexts& Texts() const override { return texts; }

    QStringList Messages;
    QStringList Topics;
    foundation::ui::TModalResult Answer = foundation::ui::mrOk;
    foundation::ui::TStdFormsTexts texts{"Brak rekordów w tabeli!", " (Dodawanie)", " (Edycja)",
                                         " (Przegląd)", "Czy na pewno chcesz usunąć dane?"};
};

} // namespace ui_test

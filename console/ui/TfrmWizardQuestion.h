#pragma once

#include "foundation/ui/T_frmStdForm.h"

#include <memory>

namespace Ui {
class TfrmWizardQuestion;
}

// Whether the parent takes the settings wizard now.
namespace console {

class TfrmWizardQuestion : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    explicit TfrmWizardQuestion(QWidget* Owner = nullptr);
    ~TfrmWizardQuestion() override;

private:
    std::unique_ptr<Ui::TfrmWizardQuestion> ui;
};

// Asks; true when the parent takes the wizard (OK).
bool AskWizardQuestion();

} // namespace console

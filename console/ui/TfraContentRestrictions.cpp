#include "console/ui/TfraContentRestrictions.h"

#include "console/core/ui/SkinColor.h"
#include "ui_TfraContentRestrictions.h"

#include <array>
#include <utility>

namespace console {

namespace {

std::array<std::pair<QCheckBox*, char>, 4> Boxes(Ui::TfraContentRestrictions& Ui) {
    return {{{Ui.chbRestrPornography, 'P'},
             {Ui.chbRestrSects, 'S'},
             {Ui.chbRestrViolence, 'V'},
             {Ui.chbRestrDrugs, 'D'}}};
}

} // namespace

TfraContentRestrictions::TfraContentRestrictions(QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfraContentRestrictions>()) {
    ui->setupUi(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SkinColor(6));
    setPalette(palette);
}

TfraContentRestrictions::~TfraContentRestrictions() = default;

std::string TfraContentRestrictions::GetCategories() const {
    std::string letters;
    for (const auto& [box, letter] : Boxes(*ui)) {
        if (box->isChecked())
            letters += letter;
    }
    return letters;
}

void TfraContentRestrictions::SetCategories(const std::string& Letters) {
    for (const auto& [box, letter] : Boxes(*ui))
        box->setChecked(Letters.find(letter) != std::string::npos);
}

} // namespace console

#include "console/ui/TfraImageSpin.h"

#include "console/core/ui/ConsolePictures.h"
#include "ui_TfraImageSpin.h"

namespace console {

TfraImageSpin::TfraImageSpin(QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfraImageSpin>()) {
    ui->setupUi(this);
    connect(ui->spnImage, &QSpinBox::valueChanged, this, &TfraImageSpin::spnImageChanging);
    ResetImages();
}

TfraImageSpin::~TfraImageSpin() = default;

void TfraImageSpin::ResetImages() {
    ui->spnImage->setMaximum(static_cast<int>(ilChildren().size()) - 1);
    SetImageIndex(0);
}

int TfraImageSpin::GetImageIndex() const {
    return ui->spnImage->value();
}

void TfraImageSpin::SetImageIndex(int Index) {
    ui->spnImage->setValue(Index);
    spnImageChanging();
}

void TfraImageSpin::spnImageChanging() {
    ui->imgChild->setPixmap(TransparentPixmap(ilChildren().value(ui->spnImage->value())));
}

} // namespace console

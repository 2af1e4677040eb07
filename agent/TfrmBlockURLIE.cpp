#include "agent/TfrmBlockURLIE.h"

#include "ui_TfrmBlockURLIE.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QTextEdit>
#include <stdexcept>

namespace agent {

TfrmBlockURLIE::TfrmBlockURLIE(std::function<void(const std::string&)> ShowHelpTopic)
    : ui(new Ui::TfrmBlockURLIE), showHelpTopic_(std::move(ShowHelpTopic)) {
    auto* parts = new QWidget(this);
    ui->setupUi(parts);
    PlaceControls();
    delete parts;
    setObjectName(QStringLiteral("TfrmBlockURLIE"));
    setWindowTitle(QStringLiteral("Vigilor - Ograniczenia dostępu"));
    ui->btnHelp->setEnabled(static_cast<bool>(showHelpTopic_));
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmBlockURLIE::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmBlockURLIE::btnHelpClick);
    connect(ui->ctlURLSlider, &QSlider::valueChanged, this, &TfrmBlockURLIE::ctlURLSliderChange);
}

TfrmBlockURLIE::~TfrmBlockURLIE() = default;

// The added controls go into the places the shared form keeps for them.
void TfrmBlockURLIE::PlaceControls() {
    SliderPlace().addWidget(ui->ctlURLSlider);
    QGridLayout& categories = CategoryPlace();
    categories.addWidget(ui->rbPornography, 0, 0);
    categories.addWidget(ui->rbSects, 0, 1);
    categories.addWidget(ui->rbDrugs, 1, 0);
    categories.addWidget(ui->rbViolence, 1, 1);
    QBoxLayout& buttons = ButtonPlace();
    buttons.addWidget(ui->btnHelp);
    buttons.addStretch();
    buttons.addWidget(ui->btnOk);
    buttons.addWidget(ui->btnCancel);
}

// Typed: the parent's own text replaces the address view and the slider.
void TfrmBlockURLIE::SetTypedMode(bool Typed) {
    TfrmBlockURL::SetTypedMode(Typed);
    ui->ctlURLSlider->setVisible(!Typed);
    AddressView().setVisible(!Typed);
}

int TfrmBlockURLIE::GetLevel() const {
    return ui->ctlURLSlider->value();
}

void TfrmBlockURLIE::SetLevel(int N) {
    TfrmBlockURL::SetLevel(N);
    ui->ctlURLSlider->setValue(N);
}

int TfrmBlockURLIE::GetMinLevel() const {
    return ui->ctlURLSlider->minimum();
}

void TfrmBlockURLIE::SetMinLevel(int Level) {
    ui->ctlURLSlider->setMinimum(Level);
}

int TfrmBlockURLIE::GetMaxLevel() const {
    return ui->ctlURLSlider->maximum();
}

void TfrmBlockURLIE::SetMaxLevel(int Level) {
    ui->ctlURLSlider->setMaximum(Level);
    ui->ctlURLSlider->setEnabled(Level > 0);
}

QString TfrmBlockURLIE::GetCategory() const {
    if (ui->rbPornography->isChecked())
        return QStringLiteral("P");
    if (ui->rbSects->isChecked())
        return QStringLiteral("S");
    if (ui->rbViolence->isChecked())
        return QStringLiteral("V");
    if (ui->rbDrugs->isChecked())
        return QStringLiteral("D");
    throw std::runtime_error("Unknow url category !");
}

std::string TfrmBlockURLIE::HelpTopic() const {
    return ShowsUnblockPage() ? "idh_tbUnBlock" : "idh_tbBlock";
}

void TfrmBlockURLIE::btnOkClick() {
    Apply();
}

void TfrmBlockURLIE::ctlURLSliderChange(int Position) {
    SetLevel(Position);
}

void TfrmBlockURLIE::btnHelpClick() {
    if (showHelpTopic_)
        showHelpTopic_(HelpTopic());
}

} // namespace agent

#pragma once

#include "foundation/core/MessageKinds.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmMessage;
}

namespace agent {

using foundation::TMsgDlgType;

// Buttons of a message dialog, combined with |.
using enum foundation::TMsgDlgBtn;

// Modal results besides QDialog's Accepted (OK) and Rejected (Cancel).
using foundation::mrNo;
using foundation::mrYes;

// The agent's standard message dialog: an icon of its kind, the text and
// the chosen buttons.
class TfrmMessage : public QDialog {
    Q_OBJECT
public:
    TfrmMessage(const QString& Text, TMsgDlgType Kind, int Buttons, QWidget* parent = nullptr);
    ~TfrmMessage() override;

private:
    std::unique_ptr<Ui::TfrmMessage> ui;
};

} // namespace agent

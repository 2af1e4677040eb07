#pragma once

#include "helpdesk/ui/ui_TfrmFind.h"

#include <QDialog>

namespace helpdesk {

// The find dialog of the topic editor: its find button searches the topic
// (the main window connects it); it stays open while the author edits.
class TfrmFind : public QDialog {
    Q_OBJECT

public:
    explicit TfrmFind(QWidget* Parent = nullptr) : QDialog(Parent) { ui.setupUi(this); }

    Ui::TfrmFind ui;
};

} // namespace helpdesk

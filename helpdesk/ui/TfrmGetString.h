#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TfrmGetString;
}

namespace helpdesk {

// The one-line input dialog.
class TfrmGetString : public QDialog {
    Q_OBJECT

public:
    explicit TfrmGetString(QWidget* parent = nullptr);
    ~TfrmGetString() override;
    Ui::TfrmGetString& Form() { return *ui; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmGetString> ui;
};

// Asks for one line under Prompt, starting from Default; MaxLength 0 takes
// any length. The text when closed with OK, else "" (also after a default).
std::string GetString(const std::string& Prompt, const std::string& Default, int MaxLength);
// The dialog GetString is showing (nullptr when none).
TfrmGetString* ShownGetString();

} // namespace helpdesk

#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TfrmShowTextFile;
}

namespace helpdesk {

// A list of lines shown read-only, with printing.
class TfrmShowTextFile : public QDialog {
    Q_OBJECT

public:
    explicit TfrmShowTextFile(QWidget* parent = nullptr);
    ~TfrmShowTextFile() override;
    Ui::TfrmShowTextFile& Form() { return *ui; }

private slots:
    void btnDrukujClick();

private:
    std::unique_ptr<Ui::TfrmShowTextFile> ui;
};

// Shows the lines modally under this caption; KeepFont false shows them in
// "Courier New".
void ShowText(const std::vector<std::string>& Lines, const std::string& Caption, bool KeepFont);
// The dialog ShowText is showing (nullptr when none).
TfrmShowTextFile* ShownTextFile();

} // namespace helpdesk

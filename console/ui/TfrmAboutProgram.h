#pragma once

#include "foundation/core/DateTime.h"
#include "foundation/ui/T_frmStdDlg.h"

#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ui {
class TfrmAboutProgram;
}

// The about box: the console's version, the database's version and last
// update, and the version and date of each installed file of the system.
namespace console {

struct TAboutValues {
    QString AppName;
    QString Version;
    QString FileVersion;
    QString DBVersion;
    foundation::TDateTime LastDBUpdate = 0; // below 1.0: never updated
};

// The text of labDetails.
QString AboutDetails(const TAboutValues& Values);
// One line of memDetails: label, version ("-----------" without one) and
// last-write time of the file, or "brak!" when it is missing.
QString AboutFileRow(const std::string& Path, const QString& Label);
// The system's files in the order the box lists them: label, path.
std::vector<std::pair<QString, std::string>> AboutFiles(const std::string& AppDir,
                                                        const std::string& SystemFolder);

class TfrmAboutProgram : public foundation::ui::T_frmStdDlg {
    Q_OBJECT
public:
    // Shows what dmMain's application object knows, when there is one.
    explicit TfrmAboutProgram(QWidget* Owner = nullptr);
    ~TfrmAboutProgram() override;

    Ui::TfrmAboutProgram& Form() { return *ui; }
    void FillFileList(const std::string& AppDir, const std::string& SystemFolder);
    void AddFileRow(const std::string& Path, const QString& Label);
    void ShowValues(const TAboutValues& Values);

private:
    void FormCreate();

    std::unique_ptr<Ui::TfrmAboutProgram> ui;
};

} // namespace console

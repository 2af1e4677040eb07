#include "console/ui/TfrmAboutProgram.h"

#include "console/core/ui/TVigilorApp.h"
#include "console/core/ui/TdmMain.h"
#include "platform/sysinfo/SystemInfo.h"
#include "ui_TfrmAboutProgram.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QtMath>

namespace console {

namespace {

// ELF files carry no version resource: every file shows the dashes.
const QString kNoVersion = QStringLiteral("-----------");

} // namespace

QString AboutDetails(const TAboutValues& Values) {
    const QString lastUpdate = UpdateDate(Values.LastDBUpdate);
    return QStringLiteral(
               "Wersja: %1 [%2] \r\nBaza danych: %3\r\nOstatnia aktualizacja: %4\r\n%5\r\n")
        .arg(Values.Version, Values.FileVersion, Values.DBVersion, lastUpdate, QString());
}

QString AboutFileRow(const std::string& Path, const QString& Label) {
    QFileInfo file(QString::fromStdString(Path));
    if (!file.exists())
        return QStringLiteral("%1 \t%2 - %3").arg(Label, QStringLiteral("brak!"), QString());
    QString written = QLocale::system().toString(file.lastModified(), QLocale::ShortFormat);
    return QStringLiteral("%1 \t%2 - %3").arg(Label, kNoVersion, written);
}

// The installed counterparts of the system's files: the programs in the
// install folder, the filter libraries in the system folder.
std::vector<std::pair<QString, std::string>> AboutFiles(const std::string& AppDir,
                                                        const std::string& SystemFolder) {
    return {{QStringLiteral("Vigilor"), AppDir + "vigilor"},
            {QStringLiteral("Tray"), AppDir + "vigilortray"},
            {QStringLiteral("Updater"), AppDir + "vigilorupdate"},
            {QStringLiteral("IE"), SystemFolder + "libvigilorie.so"},
            {QStringLiteral("SB"), AppDir + "scrollbinder"},
            {QStringLiteral("Help"), AppDir + "vigilor.sbd"},
            {QStringLiteral("iVnetlay"), AppDir + "setup/vigilor-setup"},
            {QStringLiteral("Vnetlay"), SystemFolder + "libvnetlay.so"},
            {QStringLiteral("Vnetf"), SystemFolder + "libvnetf.so"}};
}

namespace {

// The list is short and fixed: the box opens tall enough to show all of it.
void FitRows(QPlainTextEdit& Memo) {
    const int rows = Memo.blockCount();
    const QFontMetrics metrics(Memo.font());
    const int margins = 2 * (Memo.frameWidth() + qCeil(Memo.document()->documentMargin()));
    const int scrollBar = Memo.horizontalScrollBar()->sizeHint().height();
    Memo.setMinimumHeight(rows * metrics.lineSpacing() + margins + scrollBar);
}

} // namespace

TfrmAboutProgram::TfrmAboutProgram(QWidget* Owner)
    : T_frmStdDlg(Owner), ui(std::make_unique<Ui::TfrmAboutProgram>()) {
    SetupClient(*ui);
    SetSizeable(true);
    btnOk->hide();
    btnCancel->hide();
    btnClose->show();
    FormCreate();
}

TfrmAboutProgram::~TfrmAboutProgram() = default;

void TfrmAboutProgram::FormCreate() {
    ui->imgLogo->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    if (!dmMain || !dmMain->App)
        return;
    const TVigilorApp& app = *dmMain->App;
    ShowValues({QString::fromStdString(app.AppName), QString::fromStdString(app.Version),
                QString::fromStdString(foundation::TQMApp::GetFileVersion()),
                QString::fromStdString(app.DBVersion), app.FLastDBUpdate});
    FillFileList(app.AppDir, platform::SystemFolder());
}

void TfrmAboutProgram::ShowValues(const TAboutValues& Values) {
    ui->labDetails->setText(AboutDetails(Values));
    ui->labAppName->setText(Values.AppName);
}

void TfrmAboutProgram::FillFileList(const std::string& AppDir, const std::string& SystemFolder) {
    ui->memDetails->clear();
    for (const auto& [label, path] : AboutFiles(AppDir, SystemFolder))
        AddFileRow(path, label);
    ui->memDetails->moveCursor(QTextCursor::Start);
    FitRows(*ui->memDetails);
}

void TfrmAboutProgram::AddFileRow(const std::string& Path, const QString& Label) {
    ui->memDetails->appendPlainText(AboutFileRow(Path, Label));
}

} // namespace console

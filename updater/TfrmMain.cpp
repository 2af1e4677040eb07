#include "updater/TfrmMain.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/ThemeMessage.h"
#include "foundation/update/UpdateLogTimestamp.h"
#include "foundation/update/UpdateSignature.h"
#include "platform/registry/SystemSettings.h"
#include "ui_TfrmMain.h"
#include "updater/TfrmShowRtf.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <charconv>
#include <filesystem>
#include <limits>

namespace updater {

namespace fs = std::filesystem;
using foundation::TQMHttpUpdate;

namespace {

constexpr int kTrayDelayMs = 2000;
// Seconds a transfer may go without progress before it fails; the
// installation's "UpdateStallTimeout" may set another.
constexpr int kDefaultStallSeconds = 60;
constexpr std::int32_t kDefaultHueShift = -125;
const QString kCaption = QStringLiteral("Vigilor - Aktualizacja");
// What the window's frame shows; the window stays registered (and found by a
// second copy) under kCaption.
const QString kFrameCaption = QStringLiteral("Vigilor - aktualizacja bazy danych");

int StallSeconds() {
    const std::string text = platform::ReadInstallSetting("UpdateStallTimeout").value_or("");
    int seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return error == std::errc() && end == text.data() + text.size() && seconds > 0
               ? seconds
               : kDefaultStallSeconds;
}

int ProgressValue(std::int64_t count) {
    return static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

} // namespace

TfrmMain::TfrmMain(const std::string& exeDir, bool trayMode)
    : ui_(std::make_unique<Ui::TfrmMain>()), ExeDir(exeDir), UpdatesDir(exeDir + "Updates/"),
      Settings(exeDir + foundation::kSettingsFileName) {
    ui_->setupUi(this);
    TeThemeEngine.setObjectName(QStringLiteral("TeThemeEngine"));
    TeThemeEngine.SetTheme(foundation::TThemeClass::TTeTheme, kDefaultHueShift);
    (new foundation::ui::TTeThemeForm(*this))->setThemeEngine(&TeThemeEngine);
    std::error_code ignored;
    fs::create_directories(UpdatesDir, ignored);
    fs::remove(UpdatesDir + "update.snd", ignored);
    HttpUpdate.SetFilesToRecvDir(UpdatesDir);
    HttpUpdate.SetFilesToSendDir(UpdatesDir);
    HttpUpdate.SetUnzipDir(UpdatesDir);
    HttpUpdate.URLToUpdate = platform::ReadInstallSetting("UpdateServerUrl").value_or("");
    HttpUpdate.CAFile = platform::ReadInstallSetting("UpdateCAFile").value_or("");
    HttpUpdate.PublicKeyHex = foundation::UpdatePublicKey();
    HttpUpdate.MaxRetries = 5;
    HttpUpdate.ReadTimeout = StallSeconds();
    HttpUpdate.AppName = "Vigilor";
    HttpUpdate.SetAppVersionFromResource(false);
    HttpUpdate.ParamsOptions = {foundation::updSendAppVersion, foundation::updSendCpuInfo,
                                foundation::updSendWinVer, foundation::updSendSysVolSerialNo};
    Settings.Load();
    foundation::OpenSharedBlock();
    ApplySkin();
    run_ = std::make_unique<TUpdateRun>(
        HttpUpdate, Settings, UpdatesDir,
        UpdateRunHost{
            [this](const std::string& message) { HttpUpdateAddToLog(message); },
            [this] { return LogLines(); }, [this](const TStrings& lines) { SetLogLines(lines); },
            [this](bool running) { ShowRunning(running); }, [] { QApplication::processEvents(); }});
    BindComponentEvents();

    ui_->btnUpdate->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(ui_->btnUpdate, &QPushButton::clicked, this, &TfrmMain::btnUpdateClick);
    connect(ui_->btnExit, &QPushButton::clicked, this, &QWidget::close);
    ctlTrayIcon.setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ctlTrayIcon.setToolTip(kCaption);
    pmTray.addAction(QStringLiteral("Pokaż"), this, &TfrmMain::mmiShowClick);
    ctlTrayIcon.setContextMenu(&pmTray);
    connect(&ctlTrayIcon, &QSystemTrayIcon::activated, this, [this](auto reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            mmiShowClick();
    });
    ctlTrayIcon.show();
    timUpdate.setSingleShot(true);
    timUpdate.setInterval(kTrayDelayMs);
    connect(&timUpdate, &QTimer::timeout, this, &TfrmMain::timUpdateTimer);
    window_.emplace(*this, 0, [this](std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
        return msg == foundation::WM_FONTCHANGE ? InstallProgressHandler(wParam, lParam) : 0;
    });
    setWindowTitle(kFrameCaption);
    if (trayMode)
        timUpdate.start();
}

void TfrmMain::CenterOnDesktop() {
    if (const QScreen* desktop = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(desktop->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Centred at its first showing, when its size is settled.
void TfrmMain::showEvent(QShowEvent* event) {
    if (!centred_) {
        CenterOnDesktop();
        centred_ = true;
    }
    QWidget::showEvent(event);
}

// Minimising goes to the tray: the window hides, its icon stays.
void TfrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, &TfrmMain::TeThemeFormMinToTray);
}

void TfrmMain::TeThemeFormMinToTray() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
}

TfrmMain::~TfrmMain() {
    window_.reset();
    foundation::CloseSharedBlock();
}

bool TfrmMain::HasTraySwitch(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if ((argument.startsWith('/') || argument.startsWith('-')) &&
            argument.mid(1).compare(QStringLiteral("tray"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

platform::ipc::HWND TfrmMain::Handle() const {
    return window_ ? window_->Handle() : 0;
}

void TfrmMain::BindComponentEvents() {
    HttpUpdate.OnAddToLog = [this](TQMHttpUpdate*, const std::string& message) {
        HttpUpdateAddToLog(message);
    };
    HttpUpdate.OnHttpSendBegin = [this](TQMHttpUpdate*, std::int64_t total) {
        ui_->pgSend->setRange(0, ProgressValue(total));
    };
    HttpUpdate.OnHttpSend = [this](TQMHttpUpdate*, std::int64_t count) {
        ui_->pgSend->setValue(ProgressValue(count));
    };
    HttpUpdate.OnHttpRecvBegin = [this](TQMHttpUpdate* http, std::int64_t total) {
        QString text = QStringLiteral("Pobieranie pliku %1 z %2")
                           .arg(http->FilesRecv() + 1)
                           .arg(http->FilesToRecv());
        if (http->RetryCnt() >= 2)
            text += QStringLiteral(" (próba %1 z %2)").arg(http->RetryCnt()).arg(http->MaxRetries);
        ui_->lblFileNo->setText(text);
        ui_->pgRecv->setRange(0, ProgressValue(total));
    };
    HttpUpdate.OnHttpRecv = [this](TQMHttpUpdate*, std::int64_t count) {
        ui_->pgRecv->setValue(ProgressValue(count));
    };
    HttpUpdate.OnStdCmd_Msg = [this](TQMHttpUpdate*, bool&, const std::string& text) {
        mmiShowClick();
        foundation::ui::ThemeMessage(TeThemeEngine, QString::fromStdString(text),
                                     foundation::TMsgDlgType::mtInformation, foundation::ui::mbOK);
    };
    HttpUpdate.OnStdCmd_MsgFile = [this](TQMHttpUpdate*, bool&, const std::string& document) {
        mmiShowClick();
        ShowRtfWindow(this, QStringLiteral("Vigilor - informacja"), document, TeThemeEngine);
    };
    HttpUpdate.OnStdCmd_Error = [](TQMHttpUpdate*, bool&, const std::string&) {};
}

void TfrmMain::ApplySkin() {
    TeThemeEngine.SetSkin(Settings.Record.FSkin);
}

void TfrmMain::HttpUpdateAddToLog(const std::string& message) {
    ui_->memLog->appendPlainText(
        QString::fromStdString(foundation::UpdateLogTimestamp() + "\t" + message));
    ui_->memLog->verticalScrollBar()->setValue(ui_->memLog->verticalScrollBar()->maximum());
}

TStrings TfrmMain::LogLines() const {
    TStrings lines;
    for (const QString& line : ui_->memLog->toPlainText().split('\n'))
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    return lines;
}

void TfrmMain::SetLogLines(const TStrings& lines) {
    ui_->memLog->clear();
    for (const std::string& line : lines)
        ui_->memLog->appendPlainText(QString::fromStdString(line));
    ui_->memLog->verticalScrollBar()->setValue(ui_->memLog->verticalScrollBar()->maximum());
}

void TfrmMain::ShowRunning(bool running) {
    if (running) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        ui_->lblFileNo->setText(QStringLiteral("Pobieranie pliku"));
        ui_->lblFileInstall->setText(QStringLiteral("Instalacja pliku"));
        ui_->pgSend->setValue(0);
        ui_->pgRecv->setValue(0);
        ui_->pgFileInstall->setValue(0);
    } else {
        QApplication::restoreOverrideCursor();
    }
    ui_->btnExit->setEnabled(!running);
    ui_->btnUpdate->setText(running ? QStringLiteral("Przerwij") : QStringLiteral("&Aktualizuj"));
    ui_->btnUpdate->setIcon(
        style()->standardIcon(running ? QStyle::SP_BrowserStop : QStyle::SP_BrowserReload));
}

std::int32_t TfrmMain::InstallProgressHandler(std::uint32_t wParam, std::int32_t lParam) {
    using foundation::HIWORD;
    using foundation::LOWORD;
    if (LOWORD(wParam) != foundation::InstallProgress)
        return 0;
    const auto params = static_cast<std::uint32_t>(lParam);
    if (HIWORD(wParam) > 0) {
        ui_->lblFileInstall->setText(
            QStringLiteral("Instalacja pliku %1 z %2").arg(LOWORD(params)).arg(HIWORD(wParam)));
        ui_->pgFileInstall->setValue(HIWORD(params));
        QApplication::processEvents();
    } else {
        ui_->lblFileInstall->setText(QStringLiteral("Instalacja pliku"));
    }
    return 0;
}

void TfrmMain::btnUpdateClick() {
    run_->RunUpdate(Handle());
}

void TfrmMain::mmiShowClick() {
    foundation::ui::WidgetWindow::BringToFront(*this);
}

void TfrmMain::timUpdateTimer() {
    timUpdate.stop();
    run_->RunUpdate(Handle());
    close();
    QCoreApplication::quit();
}

} // namespace updater

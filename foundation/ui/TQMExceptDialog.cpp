#include "foundation/ui/TQMExceptDialog.h"

#include "foundation/ui/HourglassCursor.h"
#include "foundation/ui/TQShowExceptDlg.h"
#include "foundation/ui/ThrowTracker.h"
#include "platform/notify/MessageBox.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <pthread.h>
#include <typeinfo>
#include <unistd.h>

namespace foundation::ui {
namespace {

TQMExceptDialog* installedDialog = nullptr;
bool reportShown = false; // shared by both handlers: one report at a time

QString Demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && text ? text.get() : name);
}

QString Hex(quintptr value, int width) {
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

int TextLength(const QStringList& Lines) {
    int length = 0;
    for (const QString& line : Lines)
        length += static_cast<int>(line.size()) + 2;
    return length;
}

// "6.1.0-13-amd64" gives 6, 1 and 0.
void KernelNumbers(const std::string& Release, int& Major, int& Minor, int& Build) {
    QStringList parts = QString::fromStdString(Release).section('-', 0, 0).split('.');
    Major = parts.value(0).toInt();
    Minor = parts.value(1).toInt();
    Build = parts.value(2).toInt();
}

// Libraries and programs, not the data files the process has mapped.
bool IsExecutableImage(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f"
                                                                        "ELF");
}

QString ProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

} // namespace

TFailure DescribeException(std::exception_ptr Exception) {
    TFailure failure;
    failure.Exception = Exception;
    const void* object = nullptr;
    try {
        std::rethrow_exception(Exception);
    } catch (const std::exception& e) {
        failure.ClassName = Demangled(typeid(e).name());
        failure.Message = QString::fromUtf8(e.what());
        object = &e;
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        failure.ClassName = type ? Demangled(type->name()) : QStringLiteral("unknown");
    }
    TThrowRecord record = FindThrowRecord(object);
    if (record.Found) {
        failure.StackList = record.StackList;
        failure.StackTime = record.Time;
        failure.Address = record.Address;
    }
    return failure;
}

TQMExceptDialog::TQMExceptDialog(QObject* Owner) : QObject(Owner) {
    StartThrowTracking();
    installedDialog = this;
}

TQMExceptDialog::~TQMExceptDialog() {
    if (installedDialog == this) {
        installedDialog = nullptr;
        StopThrowTracking();
    }
}

TQMExceptDialog* TQMExceptDialog::Installed() {
    return installedDialog;
}

QString TQMExceptDialog::ReportAsText() const {
    QString text;
    for (const QString& line : Report)
        text += line + QStringLiteral("\r\n");
    return text;
}

void TQMExceptDialog::ExceptionHandler(std::exception_ptr Exception) {
    FThread.reset();
    Handle(DescribeException(Exception), "TQMExceptDialog.ExceptionHandler");
}

void TQMExceptDialog::ExceptionThreadHandler(std::exception_ptr Exception, const QString& Thread) {
    TFailure failure = DescribeException(Exception);
    FThread = Thread;
    Handle(failure, "TQMExceptDialog.ExceptionThreadHandler");
}

void TQMExceptDialog::ReportThreadException(std::exception_ptr Exception) {
    char name[16] = "";
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    QString thread = QStringLiteral("%1 \"%2\"").arg(::gettid()).arg(QString::fromLocal8Bit(name));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [Exception, thread] {
            if (TQMExceptDialog* dialog = Installed())
                dialog->ExceptionThreadHandler(Exception, thread);
        },
        Qt::QueuedConnection);
}

void TQMExceptDialog::ShowFatalSignalReport(const TFailure& Failure) {
    FThread.reset();
    Handle(Failure, "TQMExceptDialog.ExceptionHandler");
}

void TQMExceptDialog::Handle(const TFailure& Failure, const char* Procedure) {
    if (reportShown) {
        ShowStandardBox(Failure.Message);
        return;
    }
    // Cleared in every case: a flag left set would send every later report
    // to the plain box.
    struct ReportScope {
        ReportScope() { reportShown = true; }
        ~ReportScope() { reportShown = false; }
    } scope;
    try {
        ShowExceptionDialog(Failure);
    } catch (...) {
        ShowStandardBox(QStringLiteral("Error in procedure: %1\n%2")
                            .arg(QLatin1String(Procedure),
                                 DescribeException(std::current_exception()).Message));
    }
}

void TQMExceptDialog::ShowStandardBox(const QString& Message) const {
    platform::MessageBox(Message.toStdString(),
                         QGuiApplication::applicationDisplayName().toStdString(),
                         platform::MB_OK | platform::MB_ICONERROR);
}

// The after event runs also when the window failed; not from a destructor,
// where a failure of the event would end the program.
void TQMExceptDialog::ShowExceptionDialog(const TFailure& Failure) {
    auto after = [this] {
        if (OnAfterExcepionDialog)
            OnAfterExcepionDialog();
    };
    try {
        ShowReportWindow(Failure);
    } catch (...) {
        after();
        throw;
    }
    after();
}

void TQMExceptDialog::ShowReportWindow(const TFailure& Failure) {
    auto window = std::make_unique<TQShowExceptDlg>();
    FFailure = Failure;
    FActiveControl = QApplication::focusWidget();
    if (OnAppErrorHandle && Failure.Exception) { // a signal has no exception to take over
        bool handled = false;
        OnAppErrorHandle(Failure.Exception, handled);
        if (handled)
            return;
    }
    CreateReport();
    window->setWindowTitle(
        QStringLiteral("%1 - application error").arg(QGuiApplication::applicationDisplayName()));
    window->SetMail(MailAddress, MailSubject);
    window->SetAnswerPosition(FAnswerPosition);
    window->SetDetails(ReportAsText());
    if (ShowWindow)
        ShowWindow(*window);
    else if (std::getenv(platform::kMessageBoxLogVariable))
        ShowStandardBox(Failure.Message); // collected boxes: nobody could close the window
    else
        window->exec();
}

void TQMExceptDialog::CreateReport() {
    HourglassCursor cursor;
    Report.clear();
    if (OnBeforeCreateReport)
        OnBeforeCreateReport();
    BuildReport(ActiveRaports, Report);
    if (OnAfterCreateReport)
        OnAfterCreateReport();
    ReportCreated();
}

void TQMExceptDialog::AddBlockHeader(QStringList& VReport, const QString& Title) const {
    VReport << QString(ReportMaxColumns, ReportBlockDelimiterChar) << Title;
}

QStringList TQMExceptDialog::SystemReport(TQMExceptDlgRaports Sections) {
    QStringList report;
    BuildReport(Sections, report);
    return report;
}

void TQMExceptDialog::BuildReport(TQMExceptDlgRaports Sections, QStringList& VReport) {
    auto wanted = [Sections](TQMExceptDlgRaport section) {
        return (Sections & Raport(section)) != 0;
    };
    if (wanted(siExceptionInfo))
        AddExceptionInfo(VReport);
    AddBlockHeader(VReport, QStringLiteral("User input data:"));
    FAnswerPosition = TextLength(VReport);
    if (wanted(siStackList))
        AddStackList(VReport);
    if (wanted(siOsInfo))
        AddOsInfo(VReport);
    if (wanted(siModuleList))
        AddModuleList(VReport);
    if (wanted(siActiveControls))
        AddActiveControls(VReport);
    if (wanted(siAppFileList))
        AddAppFileList(VReport);
    if (wanted(siCustomInfo) && OnCreateCustomReport) {
        AddBlockHeader(VReport, QStringLiteral("Custom info:"));
        OnCreateCustomReport(VReport);
    }
}

void TQMExceptDialog::AddExceptionInfo(QStringList& VReport) {
    AddBlockHeader(VReport, QStringLiteral("Exception info:"));
    VReport << QStringLiteral("Exception class: %1").arg(FFailure.ClassName)
            << QStringLiteral("Exception message: %1").arg(FFailure.Message);
    if (FThread)
        VReport << QStringLiteral("Thread: %1").arg(*FThread);
    else
        VReport << QStringLiteral("Exception address: %1")
                       .arg(Hex(reinterpret_cast<quintptr>(FFailure.Address), 16));
}

void TQMExceptDialog::AddStackList(QStringList& VReport) {
    QString taken = FFailure.StackTime.isEmpty()
                        ? QDateTime::currentDateTime().toString(Qt::ISODate)
                        : FFailure.StackTime;
    AddBlockHeader(VReport, QStringLiteral("Stack list info:") + ' ' +
                                QStringLiteral("Generated: %1").arg(taken));
    VReport << FFailure.StackList;
}

void TQMExceptDialog::AddOsInfo(QStringList& VReport) {
    AddBlockHeader(VReport, QStringLiteral("OS info:"));
    platform::OperatingSystemInfo os = platform::GetOperatingSystemInfo();
    int major = 0, minor = 0, build = 0;
    KernelNumbers(os.release, major, minor, build);
    VReport << QStringLiteral("System   : %1 %2, Version: %3.%4, Build: %5, \"%6\" ServicePack: "
                              "\"%7\"")
                   .arg(QString::fromStdString(os.name), QString::fromStdString(os.machine))
                   .arg(major)
                   .arg(minor)
                   .arg(build, 0, 16)
                   .arg(QString::fromStdString(os.version), QString());
    platform::ProcessorInfo cpu = platform::GetProcessorInfo();
    VReport << QStringLiteral("Processor: %1, %2, %3 MHz %4")
                   .arg(QString::fromStdString(cpu.vendor), QString::fromStdString(cpu.name))
                   .arg(cpu.mhz)
                   .arg(cpu.mmx ? QStringLiteral("MMX") : QString());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        VReport << QStringLiteral("Display  : %1x%2 pixels, %3 bpp")
                       .arg(screen->size().width())
                       .arg(screen->size().height())
                       .arg(screen->depth());
    std::error_code error;
    std::filesystem::space_info space =
        std::filesystem::space(ProgramFolder().toStdString(), error);
    if (!error)
        VReport << QStringLiteral("AppDrive : %1 Size: %2 FreeBytes: %3")
                       .arg(ProgramFolder())
                       .arg(static_cast<qulonglong>(space.capacity))
                       .arg(static_cast<qulonglong>(space.available));
}

void TQMExceptDialog::AddModuleList(QStringList& VReport) {
    AddBlockHeader(VReport, QStringLiteral("Loaded modules info:"));
    for (const platform::LoadedModule& module : platform::GetLoadedModules()) {
        QString path = QString::fromStdString(module.path);
        if (!IsExecutableImage(path))
            continue;
        VReport << QStringLiteral("[%1] %2").arg(Hex(module.address, 8), path);
        QStringList lines;
        GetFileInfo(path, lines);
        for (const QString& line : lines)
            VReport << QString(11, ' ') + line;
    }
}

void TQMExceptDialog::AddActiveControls(QStringList& VReport) {
    AddBlockHeader(VReport, QStringLiteral("Active Controls hiearchy info:"));
    for (QWidget* control = FActiveControl; control; control = control->parentWidget())
        VReport << QStringLiteral("%1 \"%2\"")
                       .arg(QLatin1String(control->metaObject()->className()),
                            control->objectName());
}

void TQMExceptDialog::AddAppFileList(QStringList& VReport) {
    AddBlockHeader(VReport, QStringLiteral("AppFiles info:"));
    QStringList files;
    GetAppFileList(files);
    for (const QString& file : files) {
        VReport << file;
        QStringList lines;
        GetFileInfo(file, lines);
        for (const QString& line : lines)
            VReport << QString(6, ' ') + line;
    }
}

void TQMExceptDialog::GetAppFileList(QStringList& List) {
    List.clear();
    if (OnBuildAppFileList)
        OnBuildAppFileList(List);
    else
        BuildAppFileList(List);
}

void TQMExceptDialog::BuildAppFileList(QStringList& List) {
    QDirIterator files(ProgramFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        List << files.next();
    List.sort();
}

void TQMExceptDialog::GetFileInfo(const QString& FileName, QStringList& Lines) {
    bool addDefault = true;
    if (OnGetFileInfo) {
        addDefault = false;
        OnGetFileInfo(FileName, Lines, addDefault);
    }
    if (addDefault)
        AddFileInfo(FileName, Lines);
}

// The time as the file system stores it (UTC), written in the local format.
void TQMExceptDialog::AddFileInfo(const QString& FileName, QStringList& Lines) {
    QFileInfo info(FileName);
    if (!info.exists()) {
        Lines << QStringLiteral("Not found!");
        return;
    }
    QDateTime stored = info.lastModified().toUTC();
    stored.setTimeSpec(Qt::LocalTime);
    Lines << QStringLiteral("Size: %1 Date: %2")
                 .arg(info.size())
                 .arg(QLocale::system().toString(stored, QLocale::ShortFormat));
}

} // namespace foundation::ui

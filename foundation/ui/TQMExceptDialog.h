#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace foundation::ui {

class TQShowExceptDlg;

enum TQMExceptDlgRaport : std::uint8_t {
    siExceptionInfo,
    siStackList,
    siOsInfo,
    siModuleList,
    siActiveControls,
    siAppFileList,
    siCustomInfo,
};

// Set of sections, bit n = section n.
using TQMExceptDlgRaports = std::uint8_t;
constexpr TQMExceptDlgRaports Raport(TQMExceptDlgRaport Section) {
    return static_cast<TQMExceptDlgRaports>(1u << Section);
}
inline constexpr TQMExceptDlgRaports kAllRaports = 0x7F;

// What is known of a failure that reached the program's handler: an
// exception, or a fatal signal of an earlier run.
struct TFailure {
    std::exception_ptr Exception;
    QString ClassName;     // set for a signal; taken from Exception otherwise
    QString Message;       // likewise
    QStringList StackList; // frames of the throw (or of the signal)
    QString StackTime;     // when the stack list was taken
    const void* Address = nullptr;
};

// Takes over the program's unhandled exceptions: builds a plain-text report of
// the chosen sections and shows it in the report window, from which the user
// may mail it. One instance per program; at most one report at a time.
class TQMExceptDialog : public QObject {
    Q_OBJECT
public:
    explicit TQMExceptDialog(QObject* Owner = nullptr);
    ~TQMExceptDialog() override;

    // The instance that holds the handlers, or nullptr.
    static TQMExceptDialog* Installed();

    QStringList Report;
    QString ReportAsText() const;
    TQMExceptDlgRaports ActiveRaports = kAllRaports;
    int ReportMaxColumns = 100;
    QChar ReportBlockDelimiterChar = '-';
    QString MailAddress;
    QString MailSubject = QStringLiteral("Bug Report");

    std::function<void()> OnBeforeCreateReport;
    std::function<void()> OnAfterCreateReport;
    std::function<void(QStringList& VReport)> OnCreateCustomReport;
    std::function<void(QStringList& VFileList)> OnBuildAppFileList;
    std::function<void(const QString& AFileName, QStringList& VFileReport, bool& AAddDefaultInfo)>
        OnGetFileInfo;
    std::function<void(std::exception_ptr AException, bool& VAHandled)> OnAppErrorHandle;
    std::function<void()> OnAfterExcepionDialog;
    // Runs the report window; the default shows it modally, or, while
    // $VIGILOR_MESSAGEBOX_LOG collects the boxes, shows the message as a box.
    // Tests look at the window through it.
    std::function<void(TQShowExceptDlg& Window)> ShowWindow;

    // The program's handler of an exception that reached the event loop.
    void ExceptionHandler(std::exception_ptr Exception);
    // The same for an exception of another thread, handed to the main thread.
    void ExceptionThreadHandler(std::exception_ptr Exception, const QString& Thread);
    // Called on another thread with the exception that ends its work: the
    // report of the main thread shows it, naming the calling thread.
    static void ReportThreadException(std::exception_ptr Exception);
    // The report of a fatal signal that ended an earlier run.
    void ShowFatalSignalReport(const TFailure& Failure);

    void CreateReport();
    void GetAppFileList(QStringList& List);
    void GetFileInfo(const QString& FileName, QStringList& Lines);
    void AddBlockHeader(QStringList& VReport, const QString& Title) const;
    // Length of the report text up to and including "User input data:".
    int AnswerPosition() const { return FAnswerPosition; }

    // The report's sections without an exception (a feedback letter's
    // system information).
    QStringList SystemReport(TQMExceptDlgRaports Sections);

protected:
    virtual void ReportCreated() {}
    virtual void AddExceptionInfo(QStringList& VReport);
    virtual void AddStackList(QStringList& VReport);
    virtual void AddOsInfo(QStringList& VReport);
    virtual void AddModuleList(QStringList& VReport);
    virtual void AddActiveControls(QStringList& VReport);
    virtual void AddAppFileList(QStringList& VReport);
    virtual void AddFileInfo(const QString& FileName, QStringList& Lines);
    virtual void BuildAppFileList(QStringList& List);
    virtual void BuildReport(TQMExceptDlgRaports Sections, QStringList& VReport);

private:
    void Handle(const TFailure& Failure, const char* Procedure);
    void ShowExceptionDialog(const TFailure& Failure);
    void ShowReportWindow(const TFailure& Failure);
    void ShowStandardBox(const QString& Message) const;

    TFailure FFailure;
    std::optional<QString> FThread;
    QPointer<QWidget> FActiveControl;
    int FAnswerPosition = 0;
};

// Describes an exception: its class name and message.
TFailure DescribeException(std::exception_ptr Exception);

} // namespace foundation::ui

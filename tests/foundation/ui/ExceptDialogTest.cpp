// The exception report: its sections, the report window, the mail and the
// handlers' one-report-at-a-time rule.
#include "foundation/ui/ExceptionReportSetup.h"
#include "foundation/ui/FatalSignalReport.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "foundation/ui/TQShowExceptDlg.h"
#include "foundation/ui/ThrowTracker.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/TestSandbox.h"
#include "tests/common/WaitUntil.h"
#include "tests/foundation/ui/QtPrinters.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace report_test {

// A class of its own, so the report's class line can be checked against its full name, namespace
// included.
class ReportFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws from a function of its own, so the exception has a throw site apart from the test code
// for the address and stack sections.
[[noreturn]] void ThrowDeepInside() {
    throw ReportFailure("Nie można zapisać pliku update.log");
}

} // namespace report_test

namespace foundation::ui {
namespace {

using report_test::ThrowDeepInside;

// Turns a fresh throw into an exception_ptr, the form the handlers take. ThrowDeepInside never
// returns, so the catch is the only way out.
std::exception_ptr Thrown() {
    try {
        ThrowDeepInside();
    } catch (...) {
        return std::current_exception();
    }
}

class ExceptDialogTest : public testing::Test {
protected:
    // Boxes of every test go into a log in its own sandbox; TearDown unsets the variable so later
    // tests do not write there.
    void SetUp() override {
        boxLog_ = sandbox_.Root() + "/boxes.txt";
        ::setenv(platform::kMessageBoxLogVariable, boxLog_.c_str(), 1);
    }
    void TearDown() override { ::unsetenv(platform::kMessageBoxLogVariable); }

    std::vector<platform::CapturedMessageBox> Boxes() const {
        return platform::ReadCapturedMessageBoxes(boxLog_);
    }
    // Runs the handler; the window is looked at and closed by Look.
    void Report(TQMExceptDialog& dialog, std::function<void(TQShowExceptDlg&)> look = {}) {
        // This hook is called in place of showing the window: it counts each window and lets look
        // read or drive it. It stays set on the dialog after Report returns, so later reports
        // through the same dialog are counted too. look is copied in because the caller's argument
        // ends with this call.
        dialog.ShowWindow = [&, look](TQShowExceptDlg& window) {
            ++windowsShown_;
            if (look)
                look(window);
        };
        dialog.ExceptionHandler(Thrown());
    }
    std::string WriteFile(const std::string& name, const std::string& text) {
        std::string path = sandbox_.Root() + "/" + name;
        // The temporary stream is flushed and closed at the end of its statement, so the file
        // holds the whole text when the path is returned.
        std::ofstream(path) << text;
        return path;
    }

    testing_support::TestSandbox sandbox_;
    std::string boxLog_;
    // Counts windows over the whole test, across every dialog and loop pass.
    int windowsShown_ = 0;
};

// -1 when the line is missing, which then fails the order checks that use it.
int LineOf(const QStringList& report, const QString& line) {
    return static_cast<int>(report.indexOf(line));
}

// The '=' delimiter makes each block open with a line of 100 '='. The app file list names one real
// five-byte file and one missing path. The custom event adds a line that must end the report.
TEST_F(ExceptDialogTest, ReportHoldsEverySectionInOrderWithTheFactsOfThisSystem) {
    TQMExceptDialog dialog;
    dialog.ReportBlockDelimiterChar = '=';
    std::string appFile = WriteFile("vigilortray", "12345");
    QString missing = QString::fromStdString(sandbox_.Root() + "/brak.so");
    dialog.OnBuildAppFileList = [&](QStringList& files) {
        files << QString::fromStdString(appFile) << missing;
    };
    dialog.OnCreateCustomReport = [](QStringList& lines) { lines << "Wersja bazy: 7"; };
    QString text;
    Report(dialog, [&](TQShowExceptDlg& window) {
        text = window.findChild<QPlainTextEdit*>("memDetails")->toPlainText();
    });
    ASSERT_EQ(windowsShown_, 1);
    const QStringList& report = dialog.Report;
    QString delimiter(100, '=');

    int info = LineOf(report, "Exception info:");
    // At least 1, so the line before can be checked as the block's delimiter.
    ASSERT_GE(info, 1);
    EXPECT_EQ(report[info - 1], delimiter);
    EXPECT_EQ(report[info + 1], "Exception class: report_test::ReportFailure");
    EXPECT_EQ(report[info + 2], "Exception message: Nie można zapisać pliku update.log");
    EXPECT_TRUE(report[info + 3].startsWith("Exception address: "));
    // The address line must carry an address recorded for the throw, not a zero one.
    EXPECT_NE(report[info + 3], "Exception address: 0000000000000000");

    int userInput = LineOf(report, "User input data:");
    QStringList headers{"Exception info:",      "User input data:",
                        "Loaded modules info:", "Active Controls hiearchy info:",
                        "AppFiles info:",       "Custom info:"};
    // Each header must come after the one before; a missing header gives -1 and fails the check.
    int previous = -1;
    for (const QString& header : headers) {
        int at = LineOf(report, header);
        EXPECT_GT(at, previous) << header.toStdString();
        previous = at;
    }
    // The stack header follows the user input section, and the first frame line comes right after
    // it.
    int stack = report.indexOf(QRegularExpression("^Stack list info: Generated: .+"));
    EXPECT_GT(stack, userInput);
    EXPECT_EQ(report.indexOf(QRegularExpression("^\\[0x[0-9a-f]+\\] .+")), stack + 1); // frames
    int os = LineOf(report, "OS info:");
    EXPECT_GT(os, stack);
    // The OS block starts with the system and processor lines; the display and drive lines only
    // have to follow the OS header.
    EXPECT_TRUE(report[os + 1].startsWith("System   : Linux "));
    EXPECT_TRUE(report[os + 2].startsWith("Processor: "));
    EXPECT_TRUE(report.indexOf(QRegularExpression("^Display  : \\d+x\\d+ pixels, \\d+ bpp$")) > os);
    EXPECT_TRUE(report.indexOf(QRegularExpression("^AppDrive : .+ Size: \\d+ FreeBytes: \\d+$")) >
                os);
    // Loaded modules are listed with hex addresses of at least eight digits. The Qt Widgets
    // library the test links must be among them, after its header.
    EXPECT_GT(report.indexOf(QRegularExpression("^\\[[0-9A-F]{8,}\\] .*libQt6Widgets.*")),
              LineOf(report, "Loaded modules info:"));

    // Each app file is followed by an indented line. For the real file it gives size and date,
    // five bytes from "12345"; for the missing one it gives "Not found!".
    int files = LineOf(report, "AppFiles info:");
    EXPECT_EQ(report[files + 1], QString::fromStdString(appFile));
    EXPECT_TRUE(report[files + 2].startsWith("      Size: 5 Date: "));
    EXPECT_EQ(report[files + 3], missing);
    EXPECT_EQ(report[files + 4], "      Not found!");
    EXPECT_EQ(report.last(), "Wersja bazy: 7");

    // The window's details show the same report, with plain newlines.
    EXPECT_TRUE(text.contains("Exception class: report_test::ReportFailure\n"));
    // Answers go right after "User input data:" and its CRLF: 16 characters plus 2 gives the 18
    // added to where the header starts in the text form.
    EXPECT_EQ(dialog.AnswerPosition(), dialog.ReportAsText().indexOf("User input data:\r\n") + 18);
}

// The updater's configuration, narrowed to two sections. No custom event is set, so no custom
// block is written. The report still ends with the user input header, though that section is not
// chosen. Its first line is a 100-character delimiter of the updater's '-'.
TEST_F(ExceptDialogTest, SectionsLeftOutAreNotWrittenAndNoCustomEventMeansNoCustomBlock) {
    TQMExceptDialog dialog;
    ConfigureExceptionDialog(dialog, TReportProgram::Updater);
    dialog.ActiveRaports = Raport(siExceptionInfo) | Raport(siCustomInfo);
    Report(dialog);
    EXPECT_EQ(dialog.Report.size(), 7); // the exception's block, then the answers' header
    EXPECT_EQ(dialog.Report.last(), "User input data:");
    EXPECT_EQ(dialog.Report.first(), QString(100, '-'));
}

// A signal failure carries no stack, yet the stack section is still written. The report has just
// four lines, the last the stack header.
TEST_F(ExceptDialogTest, EmptyStackListStillWritesItsHeader) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siStackList);
    TFailure failure;
    failure.ClassName = "Signal";
    dialog.ShowWindow = [](TQShowExceptDlg&) {};
    dialog.ShowFatalSignalReport(failure);
    ASSERT_EQ(dialog.Report.size(), 4);
    EXPECT_TRUE(dialog.Report[3].startsWith("Stack list info: Generated: "));
}

// MailBody puts each question at the answer position, followed by its answer when there is one:
// the typed text for the first and the chosen button's caption for the second. With no answers
// only the two questions are inserted, with no blank lines.
TEST_F(ExceptDialogTest, AnswersAreInsertedRightAfterTheUserInputLine) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo) | Raport(siOsInfo);
    QString body, unanswered;
    Report(dialog, [&](TQShowExceptDlg& window) {
        unanswered = window.MailBody();
        QTest::keyClicks(window.findChild<QPlainTextEdit*>("memQuestion"), "Przy zapisie");
        window.findChild<QRadioButton*>("rbEveryTime")->setChecked(true);
        body = window.MailBody();
    });
    QString report = dialog.ReportAsText();
    int after = dialog.AnswerPosition();
    EXPECT_EQ(body, report.left(after) +
                        "W jakiej sytuacji błąd się pojawia?\r\nPrzy zapisie\r\n"
                        "Jak często błąd występuje?\r\nZa każdym razem\r\n" +
                        report.mid(after));
    EXPECT_EQ(unanswered, report.left(after) +
                              "W jakiej sytuacji błąd się pojawia?\r\nJak często błąd "
                              "występuje?\r\n" +
                              report.mid(after));
}

// A second exception raised while the first report's window is open opens no second window. It
// goes to the standard box with its own message and the program's caption. Once the first handler
// returns, its flag is cleared, and the next report opens a window again.
TEST_F(ExceptDialogTest, SecondExceptionWhileTheReportIsOpenGoesToTheStandardBox) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo);
    Report(dialog, [&](TQShowExceptDlg&) {
        dialog.ExceptionHandler(std::make_exception_ptr(std::logic_error("drugi błąd")));
    });
    EXPECT_EQ(windowsShown_, 1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "drugi błąd");
    EXPECT_EQ(Boxes()[0].caption, "Vigilor");

    Report(dialog); // the flag is cleared afterwards
    EXPECT_EQ(windowsShown_, 2);
}

// When the report fails before it is built, no window opens and the after event still runs. The
// box names the handler's procedure, then the failure's message.
TEST_F(ExceptDialogTest, FailureOfTheReportItselfIsNamedInTheStandardBox) {
    TQMExceptDialog dialog;
    dialog.OnBeforeCreateReport = [] { throw std::runtime_error("brak pamięci"); };
    bool after = false;
    dialog.OnAfterExcepionDialog = [&] { after = true; };
    Report(dialog);
    EXPECT_EQ(windowsShown_, 0);
    EXPECT_TRUE(after);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text,
              "Error in procedure: TQMExceptDialog.ExceptionHandler\nbrak pamięci");
}

// The after event's own failure, after the report's or on its own, is
// named in the standard box; the program goes on.
TEST_F(ExceptDialogTest, FailingAfterEventIsNamedInTheStandardBox) {
    // Each pass adds one box, naming the after event's failure, even when the report failed first.
    // Only the pass whose report works opens a window.
    for (bool reportFails : {true, false}) {
        TQMExceptDialog dialog;
        dialog.ActiveRaports = Raport(siExceptionInfo);
        if (reportFails)
            dialog.OnBeforeCreateReport = [] { throw std::runtime_error("brak pamięci"); };
        dialog.OnAfterExcepionDialog = [] { throw std::runtime_error("okno zniknęło"); };
        const std::size_t before = Boxes().size();
        Report(dialog);
        ASSERT_EQ(Boxes().size(), before + 1);
        EXPECT_EQ(Boxes().back().text,
                  "Error in procedure: TQMExceptDialog.ExceptionHandler\nokno zniknęło");
    }
    EXPECT_EQ(windowsShown_, 1) << "the window of the report that did not fail";
}

// A failure that is no std::exception gives the procedure's name with an empty message. With the
// event cleared, the next report opens its window and adds no box, so the re-entry flag was reset
// on that path too.
TEST_F(ExceptDialogTest, NonStandardExceptionOfTheReportLeavesLaterReportsWorking) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo);
    dialog.OnBeforeCreateReport = [] { throw 42; };
    Report(dialog);
    EXPECT_EQ(windowsShown_, 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Error in procedure: TQMExceptDialog.ExceptionHandler\n");

    dialog.OnBeforeCreateReport = nullptr;
    Report(dialog);
    EXPECT_EQ(windowsShown_, 1) << "the re-entry flag was left set";
    EXPECT_EQ(Boxes().size(), 1u);
}

// The program's handler sees the exception first. Setting handled means no report is built and no
// window opens, but the after event still runs once.
TEST_F(ExceptDialogTest, ErrorHandledByTheProgramShowsNoReport) {
    TQMExceptDialog dialog;
    std::string seen;
    dialog.OnAppErrorHandle = [&](std::exception_ptr e, bool& handled) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            seen = x.what();
        }
        handled = true;
    };
    int after = 0;
    dialog.OnAfterExcepionDialog = [&] { ++after; };
    Report(dialog);
    EXPECT_EQ(seen, "Nie można zapisać pliku update.log");
    EXPECT_EQ(windowsShown_, 0);
    EXPECT_TRUE(dialog.Report.isEmpty());
    EXPECT_EQ(after, 1);
}

TEST_F(ExceptDialogTest, SignalReportIsShownEvenWhenTheProgramTakesOverExceptions) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo);
    dialog.OnAppErrorHandle = [](std::exception_ptr, bool& handled) { handled = true; };
    dialog.ShowWindow = [&](TQShowExceptDlg&) { ++windowsShown_; };
    TFailure failure;
    failure.ClassName = "Signal";
    failure.Message = "SIGSEGV (Segmentation fault)";
    dialog.ShowFatalSignalReport(failure);
    EXPECT_EQ(windowsShown_, 1);
    EXPECT_EQ(dialog.Report[3], "Exception message: SIGSEGV (Segmentation fault)");
}

// For a thread exception, the line after the message carries the given thread name where the
// address would go.
TEST_F(ExceptDialogTest, ThreadExceptionNamesItsThreadInsteadOfTheAddress) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo);
    dialog.ShowWindow = [](TQShowExceptDlg&) {};
    dialog.ExceptionThreadHandler(Thrown(), "Pobieranie aktualizacji (1234)");
    EXPECT_EQ(dialog.Report[4], "Thread: Pobieranie aktualizacji (1234)");
}

// The worker only hands the exception to ReportThreadException and ends. After the join, the
// report waits until exec runs the main loop; it is built and shown on the main thread, and
// ShowWindow ends the loop. The line after the message names the worker, quoted at its end. The
// report also holds the frames of the throw on the worker.
TEST_F(ExceptDialogTest, ExceptionOfAnotherThreadIsReportedOnTheMainThread) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo) | Raport(siStackList);
    bool onMainThread = false;
    dialog.ShowWindow = [&](TQShowExceptDlg&) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        QCoreApplication::exit(0);
    };
    std::thread worker([] {
        ::pthread_setname_np(::pthread_self(), "aktualizacja");
        try {
            ThrowDeepInside();
        } catch (...) {
            TQMExceptDialog::ReportThreadException(std::current_exception());
        }
    });
    worker.join();
    QCoreApplication::exec();
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(dialog.Report[4].startsWith("Thread: ")) << dialog.Report[4].toStdString();
    EXPECT_TRUE(dialog.Report[4].endsWith(" \"aktualizacja\"")) << dialog.Report[4].toStdString();
    EXPECT_GT(dialog.Report.size(), 12) << "the stack of the throw on that thread";
}

// An exception escaping a callback run by the event loop reaches this dialog's report, and its
// window carries the application-error caption.
TEST_F(ExceptDialogTest, EscapedEventHandlerExceptionReachesTheReport) {
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo);
    QString caption;
    dialog.ShowWindow = [&](TQShowExceptDlg& window) {
        caption = window.windowTitle();
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, [] { ThrowDeepInside(); });
    QCoreApplication::exec();
    EXPECT_EQ(caption, "Vigilor - application error");
    EXPECT_EQ(dialog.Report[3], "Exception message: Nie można zapisać pliku update.log");
}

// symbol is one line as backtrace_symbols writes it; line is what FrameLine must make of it.
struct FrameCase {
    const char* name;
    const char* symbol;
    const char* line;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class StackLineTest : public testing::TestWithParam<FrameCase> {};

// FrameLine keeps the bracketed address first, demangles a C++ name, keeps a plain one as it is
// and drops the module path. Without a name, only " + offset" follows, and a bare address stays as
// it is.
TEST_P(StackLineTest, FrameIsWrittenWithoutItsModule) {
    EXPECT_EQ(FrameLine(GetParam().symbol), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, StackLineTest,
    testing::Values(FrameCase{"MangledSymbol",
                              "/usr/lib/libQt6Core.so.6(_ZN7QObject5eventEP6QEvent+0x1a) [0x7f01]",
                              "[0x7f01] QObject::event(QEvent*) + 0x1a"},
                    FrameCase{"OffsetOnly", "/opt/vigilor/vigilortray(+0x8c0d5) [0x55d1]",
                              "[0x55d1] + 0x8c0d5"},
                    FrameCase{"PlainSymbol", "/lib/libc.so.6(main+0x5) [0x10]",
                              "[0x10] main + 0x5"},
                    FrameCase{"AddressOnly", "[0x42]", "[0x42]"}));

// Both buttons follow whether the details text is empty, and are enabled again once it is set.
TEST(ExceptWindowTest, EmptyReportLeavesSendAndDetailsDisabled) {
    TQShowExceptDlg window;
    auto* send = window.findChild<QPushButton*>("btnSend");
    auto* details = window.findChild<QPushButton*>("btnDetails");
    window.SetDetails({});
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(details->isEnabled());
    window.SetDetails("raport");
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(details->isEnabled());
}

// The frame's centre lies within 2 pixels of the screen's available centre, allowing for rounding.
TEST(ExceptWindowTest, WindowOpensInTheMiddleOfTheScreen) {
    TQShowExceptDlg window;
    window.show();
    QPoint screenCentre = window.screen()->availableGeometry().center();
    EXPECT_LE((window.frameGeometry().center() - screenCentre).manhattanLength(), 2);
}

// Details start hidden, and the window cannot grow taller. The button toggles the memo and its own
// arrow text. Opening raises the minimum height by 100 over the collapsed height, and closing
// brings back the fixed height.
TEST(ExceptWindowTest, DetailsOpenHiddenAndTheButtonTogglesThem) {
    TQShowExceptDlg window;
    window.SetDetails("raport");
    window.show();
    auto* details = window.findChild<QPushButton*>("btnDetails");
    auto* memo = window.findChild<QPlainTextEdit*>("memDetails");
    EXPECT_FALSE(memo->isVisible());
    EXPECT_EQ(details->text(), "&Szczegóły >>");
    int collapsed = window.height();
    EXPECT_EQ(window.maximumHeight(), collapsed);

    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_TRUE(memo->isVisible());
    EXPECT_TRUE(memo->isEnabled());
    EXPECT_EQ(details->text(), "<< &Szczegóły");
    EXPECT_EQ(window.minimumHeight(), collapsed + 100);

    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_FALSE(memo->isVisible());
    EXPECT_EQ(details->text(), "&Szczegóły >>");
    EXPECT_EQ(window.maximumHeight(), collapsed);
}

// A stand-in xdg-email first in PATH records its arguments.
class ReportMailTest : public ExceptDialogTest {
protected:
    void SetUp() override {
        // Base SetUp first, for the box log; then the folder the recorder is placed in.
        ExceptDialogTest::SetUp();
        ::mkdir(bin_.c_str(), 0755);
    }
    // Places a program named xdg-email in bin that records its arguments and exits with exitCode;
    // the returned path is where its record appears.
    void InstallMailProgram(int exitCode) {
        recorded_ = testing_support::PlaceArgumentRecorder(bin_ + "/xdg-email", exitCode);
    }
    std::string Recorded() const { return recorded_; }

    // sandbox_ is a base member built before bin_, and bin_ is declared before path_. So path_
    // gets the full folder when it puts bin first in PATH for the fixture's lifetime.
    std::string bin_ = sandbox_.Root() + "/bin";
    testing_support::ScopedPathPrefix path_{bin_};
    std::string recorded_;
};

// The agent's configuration gives the subject. The recorder writes one argument per line, so each
// option is followed by its value. The body carries "Sporadycznie", the caption of rbRare, and
// sending raises no box.
TEST_F(ReportMailTest, SendMailsTheReportWithTheAnswersToTheConfiguredAddress) {
    InstallMailProgram(0);
    TQMExceptDialog dialog;
    ConfigureExceptionDialog(dialog, TReportProgram::Agent);
    dialog.MailAddress = "bledy@vigilor.info";
    dialog.ActiveRaports = Raport(siExceptionInfo);
    QString body;
    Report(dialog, [&](TQShowExceptDlg& window) {
        window.findChild<QRadioButton*>("rbRare")->setChecked(true);
        body = window.MailBody();
        QTest::mouseClick(window.findChild<QPushButton*>("btnSend"), Qt::LeftButton);
    });
    // The mail program is not waited for: its record is there once it ran.
    testing_support::WaitUntil([&] { return ::access(Recorded().c_str(), F_OK) == 0; });
    std::string args = testing_support::ReadFile(Recorded());
    EXPECT_NE(args.find("--subject\nVigilorTray 1.0.13 - informacja o błędzie\n"),
              std::string::npos);
    EXPECT_NE(args.find("--to\nbledy@vigilor.info\n"), std::string::npos);
    EXPECT_NE(args.find("User input data:\r\nW jakiej sytuacji błąd się pojawia?\r\nJak często "
                        "błąd występuje?\r\nSporadycznie\r\n"),
              std::string::npos);
    EXPECT_NE(args.find(body.toStdString()), std::string::npos);
    EXPECT_TRUE(Boxes().empty());
}

// PATH then holds only the empty bin folder, so xdg-email cannot be found: Send shows the reason
// in a box and the window stays open.
TEST_F(ReportMailTest, MailThatCannotBeSentShowsTheReasonAndKeepsTheWindowOpen) {
    ::setenv("PATH", bin_.c_str(), 1); // no mail program at all
    TQMExceptDialog dialog;
    dialog.ActiveRaports = Raport(siExceptionInfo);
    bool stillOpen = false;
    Report(dialog, [&](TQShowExceptDlg& window) {
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>("btnSend"), Qt::LeftButton);
        stillOpen = window.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "cannot start the mail program (xdg-email)");
}

struct ProgramCase {
    TReportProgram program;
    TQMExceptDlgRaports sections;
    QChar delimiter;
    QString subject;

    friend void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.subject.toStdString(); }
};

class ProgramConfigurationTest : public testing::TestWithParam<ProgramCase> {};

// Default settings from the source tree are installed in a fresh sandbox before the configuration
// is read. Each program gets its own section mask, delimiter and subject. All share 100 columns,
// the mail address and an app file list event.
TEST_P(ProgramConfigurationTest, EachProgramReportsItsOwnSectionsAndSubject) {
    testing_support::TestSandbox sandbox;
    platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                     testing_support::SourcePath("data/settings/Secrets.ini"));
    TQMExceptDialog dialog;
    ConfigureExceptionDialog(dialog, GetParam().program);
    EXPECT_EQ(dialog.ActiveRaports, GetParam().sections);
    EXPECT_EQ(dialog.ReportBlockDelimiterChar, GetParam().delimiter);
    EXPECT_EQ(dialog.MailSubject, GetParam().subject);
    EXPECT_EQ(dialog.ReportMaxColumns, 100);
    EXPECT_EQ(dialog.MailAddress, "bledy@vigilor.info");
    EXPECT_TRUE(static_cast<bool>(dialog.OnBuildAppFileList));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramConfigurationTest,
                         testing::Values(ProgramCase{TReportProgram::Console, 0x77, '-',
                                                     "Vigilor 1.0.13 - informacja o błędzie"},
                                         ProgramCase{TReportProgram::Agent, 0x2F, '=',
                                                     "VigilorTray 1.0.13 - informacja o błędzie"},
                                         ProgramCase{
                                             TReportProgram::Updater, 0x7F, '-',
                                             "VigilorUpdate 1.0.13 - informacja o błędzie"}));

// Every root program's report lies under the system root, root's only,
// whatever the home and configuration folders of the environment say.
TEST(FatalSignalTest, ReportFileIsUnderTheSystemRootWhateverTheHome) {
    // A null value unsets the variable, while an empty string sets it empty.
    struct Case {
        const char* home;
        const char* configHome;
    };
    for (const Case& c : {Case{nullptr, nullptr}, Case{"/root", nullptr},
                          Case{"/root", "/tmp/inny"}, Case{"", ""}}) {
        testing_support::TestSandbox sandbox;
        // HOME is saved so it can be put back at the end of each pass.
        const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        auto set = [](const char* Name, const char* Value) {
            if (Value)
                ::setenv(Name, Value, 1);
            else
                ::unsetenv(Name);
        };
        set("HOME", c.home);
        set("XDG_CONFIG_HOME", c.configHome);
        // Each program's file is under the sandbox root, which stands as the system root here,
        // whatever HOME and XDG_CONFIG_HOME hold.
        for (const char* program : {"vigilor", "vigilortray", "vigilorupdate"}) {
            const std::string file = FatalSignalFile(program);
            EXPECT_EQ(file, sandbox.Root() + "/var/lib/vigilor/crash/" + program + "-crash.txt");
        }
        // Installing the handlers makes the crash folder, mode 0700 and owned by the effective
        // user.
        InstallFatalSignalHandlers(FatalSignalFile("vigilor"));
        struct stat folder {};
        ASSERT_EQ(::stat((sandbox.Root() + "/var/lib/vigilor/crash").c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(folder.st_uid, ::geteuid());
        set("HOME", oldHome.c_str());
        // Default dispositions are put back, so the handlers installed here catch no later signal.
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            std::signal(signal, SIG_DFL);
    }
}

// A program's start (the report's file, the handlers) and a SIGSEGV in a
// child, as root or as nobody, with HOME and XDG_STATE_HOME as given (null:
// unset): the file it chose, and whether the signal still ended it.
struct CrashRun {
    std::string file;
    bool signalled = false;
};

// The child works out the file under its own environment, which the parent never sees, so it sends
// the name back through a pipe. It closes the read end, then writes and closes the write end
// before installing the handlers and raising SIGSEGV. The 0 is returned only if raise comes back.
CrashRun CrashWith(bool AsNobody, const char* Home, const char* StateHome) {
    int chosen[2];
    if (::pipe(chosen) != 0)
        return {};
    const auto crash = [&] {
        ::close(chosen[0]);
        for (const auto& [name, value] : {std::pair{"HOME", Home}, {"XDG_STATE_HOME", StateHome}})
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        const std::string file = FatalSignalFile("scrollbinder");
        [[maybe_unused]] ssize_t sent = ::write(chosen[1], file.data(), file.size());
        ::close(chosen[1]);
        InstallFatalSignalHandlers(file);
        ::raise(SIGSEGV);
        return 0;
    };
    CrashRun run;
    if (AsNobody) {
        run.signalled = testing_support::RunAsNobody(crash) == 102;
    } else if (pid_t child = ::fork(); child == 0) {
        ::_exit(crash());
    } else {
        int status = 0;
        ::waitpid(child, &status, 0);
        run.signalled = WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
    }
    ::close(chosen[1]);
    char text[4096];
    // Reads until end of file; a name longer than the buffer arrives in pieces and is appended.
    for (ssize_t size; (size = ::read(chosen[0], text, sizeof text)) > 0;)
        run.file.append(text, static_cast<std::size_t>(size));
    ::close(chosen[0]);
    return run;
}

// Root's programs keep their reports in the installation's root-only folder;
// another user's program (the help as the session's user) cannot write there
// and keeps them in its own state folder, found as the XDG layout says.
TEST(FatalSignalTest, ReportGoesWhereItsProgramsUserCanWriteIt) {
    // Root always uses the system folder. A user uses an absolute XDG_STATE_HOME. A relative or
    // unset one falls back to HOME/.local/state, and with HOME unset the password database's home
    // is used.
    testing_support::TestSandbox sandbox;
    const std::string home = sandbox.Root() + "/home/nobody";
    std::filesystem::create_directories(home);
    // The home belongs to uid 65534, the user looked up below, so runs as that user can make their
    // state folders in it.
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    const passwd* nobody = ::getpwuid(65534);
    ASSERT_NE(nobody, nullptr);
    const std::string system = sandbox.Root() + "/var/lib/vigilor/crash";
    const std::string state = home + "/state";
    struct Case {
        const char* who;
        bool asNobody;
        std::optional<std::string> homeVariable, stateVariable;
        std::string folder;
    };
    const Case cases[] = {
        {"root with a home and a state folder", false, home, state, system},
        {"root without a home", false, std::nullopt, std::nullopt, system},
        {"a user with a state folder", true, home, state, state + "/vigilor/crash"},
        {"a user with a relative state folder", true, home, "state",
         home + "/.local/state/vigilor/crash"},
        {"a user with a home only", true, home, std::nullopt, home + "/.local/state/vigilor/crash"},
        {"a user without a home", true, std::nullopt, std::nullopt,
         std::string(nobody->pw_dir) + "/.local/state/vigilor/crash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const CrashRun run =
            CrashWith(c.asNobody, c.homeVariable ? c.homeVariable->c_str() : nullptr,
                      c.stateVariable ? c.stateVariable->c_str() : nullptr);
        EXPECT_TRUE(run.signalled) << "the signal still ends the program";
        EXPECT_EQ(run.file, c.folder + "/scrollbinder-crash.txt");
        struct stat folder {};
        if (::stat(c.folder.c_str(), &folder) != 0) {
            // Only a home that is no folder (nobody's "/nonexistent") has no room.
            EXPECT_TRUE(c.asNobody && !c.homeVariable);
            continue;
        }
        // The folder belongs to the user the program ran as and is 0700.
        EXPECT_EQ(folder.st_uid, c.asNobody ? 65534u : 0u);
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        // TakeFatalSignalReport consumes the file, so a second take finds nothing.
        std::optional<TFailure> report = TakeFatalSignalReport(run.file);
        ASSERT_TRUE(report.has_value());
        EXPECT_TRUE(report->Message.startsWith("SIGSEGV (")) << report->Message.toStdString();
    }
    // Root's reports were taken in the loop, and no user run writes into root's folder.
    EXPECT_FALSE(std::filesystem::exists(system + "/scrollbinder-crash.txt"))
        << "no report is left in root's folder";
}

// The child installs the handlers and raises SIGSEGV; _exit(0) runs only if the signal did not end
// it. The parent checks that the signal still ended the child, then takes the report: class
// "Signal", the signal's name first in the message and a non-empty stack. A second take finds
// nothing, so a signal is reported once.
TEST(FatalSignalTest, SignalOfOneRunIsReportedOnceByTheNext) {
    testing_support::TestSandbox sandbox;
    std::string file = sandbox.Root() + "/state/vigilortray-crash.txt";
    pid_t child = ::fork();
    if (child == 0) {
        InstallFatalSignalHandlers(file);
        ::raise(SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)); // the signal still ends the program
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::optional<TFailure> failure = TakeFatalSignalReport(file);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->ClassName, "Signal");
    EXPECT_TRUE(failure->Message.startsWith("SIGSEGV (")) << failure->Message.toStdString();
    EXPECT_FALSE(failure->StackList.isEmpty());
    EXPECT_FALSE(TakeFatalSignalReport(file).has_value());
}

} // namespace
} // namespace foundation::ui

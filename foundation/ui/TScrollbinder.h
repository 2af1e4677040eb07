#pragma once

#include "foundation/ui/ScrollbinderContract.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QtDBus/qtdbusglobal.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;

namespace foundation::ui {

// A help request that could not be served: no session bus, the help program
// could not start, or the help program answered with an error.
class ScrollbinderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A help handler of the application: a help request (Data: a help context
// number, 0 for the focused control's topic); CallHelp comes in true, and a
// handler that sets it false ends the request. The command word is not
// examined.
using THelpEvent = std::function<bool(quint16 Command, qintptr Data, bool& CallHelp)>;
// The application's help handler; empty when none is installed.
THelpEvent& ApplicationHelpHandler();
// A help request through the application's handler (false without one).
bool RequestHelp(qintptr Data);
// The help context number of a window: its property "HelpContext", 0 when
// it has none.
qintptr HelpContextOf(const QWidget* Window);

// The help client: starts its own help process ("scrollbinder -AUTOMATION")
// under a bus name of its own, hands it this object as the callback
// (/ScrollbinderCallback, IScrollbinderCallbackEvents), and asks for topics.
// One instance per process. Requests throw ScrollbinderError and leave the
// client ready for the next one.
//
// A root program in a user's session (SessionUid not root) joins no session
// bus: it starts the help program as the session's user
// (platform::StartAsSessionUser) with a copy of the help file of the user's
// own, the topic on its command line and the help key on its standard input,
// and lets it run by itself.
class TScrollbinder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "pl.quillmoor.Scrollbinder.IScrollbinderCallbackEvents")

public:
    // Throws std::logic_error "Multiple instances of TScrollbinder are not
    // allowed" for a second instance.
    explicit TScrollbinder(QObject* Owner = nullptr);
    ~TScrollbinder() override;

    static TScrollbinder* Instance();

    // The help database to open.
    QString HelpFile = QStringLiteral("Vigilor.sbd");
    bool CanEdit = false;
    // The help program; by default "scrollbinder" beside this program.
    QString ServerProgram;

    // Starts a help process when none is held (or the held one is gone).
    void Connect();
    // Lets go of the help process (it ends when its window closes).
    void Disconnect();
    bool Connected() const { return !busName_.isEmpty(); }
    // The bus name of the held help process; empty when not connected.
    QString ServerBusName() const { return busName_; }
    qint64 ServerProcessId() const;

    void OpenHelpFile();
    void ShowTopic(int Context);
    void ShowTopicByStr(const QString& Name);

    // The help handler: while this client lives it is the application's,
    // chained to the one installed before it, and F1 in any window asks it
    // for that window's topic.
    THelpEvent OnHelp;
    bool DoHelp(quint16 Command, qintptr Data, bool& CallHelp);

public Q_SLOTS:
    // Called by the help process when its window closes.
    Q_NOREPLY void OnExit();

Q_SIGNALS:
    void Exited();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool ForSessionUser() const;
    void StartForSessionUser(const std::vector<std::string>& Topic);
    void InstallHelpHandler();
    void RestoreHelpHandler();

    bool ServerAlive() const;
    void StartServer();
    QVariant Call(const QString& Method, const QVariantList& Arguments = {});

    std::unique_ptr<QProcess> server_;
    QString busName_;
    int started_ = 0;
    bool exported_ = false;
    THelpEvent previousHelp_;
};

// A form's name as help codes spell it: its property "HelpCode" when it has
// one (a window whose topic is not named after it), else its object name,
// which is its class's name, without the class's leading "T"
// ("TfrmOptions": "frmOptions").
QString FormName(const QWidget& Form);
// The help code of the focused control: "<form>\<control>", the form's name
// when the form itself has the focus, "unknown !" without a focus.
QString GetActiveControlPath();
// The name of the window that holds Control, "unknown !" without one.
QString GetParentFormName(const QWidget* Control);

// Shows the topic of Code through the process's help client; a failure shows
// its reason in a box and the calling window goes on.
void ShowHelpTopicOrReport(TScrollbinder& Client, const QString& Code);
// The help file at its start, the same way.
void OpenHelpFileOrReport(TScrollbinder& Client);

} // namespace foundation::ui

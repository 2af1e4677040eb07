#include "agent/FrmMain.h"

#include "agent/AgentError.h"
#include "agent/FrmLogin.h"
#include "agent/FrmMessage.h"
#include "agent/ProfileLoader.h"
#include "agent/TfrmBlockURLIE.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/InstallPath.h"
#include "foundation/core/ProgramFiles.h"
#include "foundation/core/PublishedVerdicts.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "foundation/ui/TScrollbinder.h"
#include "foundation/ui/WidgetWindow.h"
#include "foundation/ui/WindowPlacement.h"
#include "platform/codepage/Codepage.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/process/Process.h"
#include "platform/sysroot/SessionUser.h"
#include "ui_FrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QProxyStyle>
#include <QSocketNotifier>
#include <QStyleOption>
#include <QTimer>
#include <exception>
#include <unistd.h>

namespace agent {
namespace {

using platform::ipc::HWND;

using platform::ipc::WM_CLOSE;
using platform::ipc::WM_ENDSESSION;
using platform::ipc::WM_QUERYENDSESSION;

constexpr const char* kNoUserHint = "Vigilor - brak aktywnego użytkownka";
constexpr const char* kUserTagProperty = "userTag";

// Image 0 (nobody or a child logged in) and image 1 (a parent).
QIcon TrayImage(bool parent) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(parent ? QColor(0x1f, 0x5f, 0xbf) : QColor(0x2f, 0x9f, 0x3f));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setFont(QFont("Arial", 14, QFont::Bold));
    painter.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("V"));
    return QIcon(pixmap);
}

int UserTag(const QAction* action) {
    return action->property(kUserTagProperty).toInt();
}

// Paints the margin after the style painted the menu's background.
class TrayMenuStyle : public QProxyStyle {
public:
    explicit TrayMenuStyle(const TfrmMain& form) : form_(form) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelMenu)
            form_.mnuTrayDrawMargin(*painter, option->rect);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_MenuEmptyArea)
            form_.mnuTrayDrawMargin(*painter, widget ? widget->rect() : option->rect);
    }

private:
    const TfrmMain& form_;
};

QFont MarginFont() {
    QFont font(QStringLiteral("Arial"), 12, QFont::Bold);
    return font;
}

// The desktop user of the session: its uid as the kernel reported it to the
// service, or the agent's own, by its name in the password database.
std::string SessionUserName() {
    return platform::UserName(platform::SessionUid());
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

TfrmMain::TfrmMain(TdmMain& dm, bool NoShowLoginForm, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), dm(dm), server_(dm, *this) {
    ui->setupUi(this);
    ui->mmiUserEnd->setSeparator(true);
    auto* menuStyle = new TrayMenuStyle(*this);
    menuStyle->setParent(ui->mnuTray);
    ui->mnuTray->setStyle(menuStyle);
    ui->mnuTray->setContentsMargins(MarginWidth(), 0, 0, 0);
    CreateTrayIcon();
    connect(ui->mmiLogin, &QAction::triggered, this, &TfrmMain::mmiLoginClick);
    connect(ui->mmiLogout, &QAction::triggered, this, &TfrmMain::mmiLogoutClick);
    connect(ui->mmiLaunchVigilor, &QAction::triggered, this, &TfrmMain::mmiLaunchVigilorClick);
    connect(ui->mmiBlockURL, &QAction::triggered, this,
            [this] { ShowBlockURLDialog({}, false, 0); });
    connect(ui->mmiUnBlockURL, &QAction::triggered, this,
            [this] { ShowBlockURLDialog({}, true, 0); });
    connect(ui->mmiClose, &QAction::triggered, this, &TfrmMain::mmiCloseClick);
    ui->mmiHelp->setEnabled(dm.Scrollbinder != nullptr);
    connect(ui->mmiHelp, &QAction::triggered, this, &TfrmMain::mmiHelpClick);
    FormCreate(NoShowLoginForm);
}

TfrmMain::~TfrmMain() {
    if (handle_ != 0)
        platform::ipc::DestroyWindow(handle_);
    dm.VerdictGeneration.Withdraw();
    foundation::CloseSharedBlock();
}

QMenu* TfrmMain::TrayMenu() const {
    return ui->mnuTray;
}

void TfrmMain::FormCreate(bool NoShowLoginForm) {
    try {
        foundation::OpenAgentBlock();
        // Without the file every program asks the agent, as before.
        dm.VerdictGeneration.PublishFile(foundation::PublishedVerdictsPath());
        dm.VerdictGeneration.Bump(); // the first one, which needs the blocks
        WatchDatabase();
        int publishedUser = foundation::PublishedUserId();
        handle_ = platform::ipc::CreateWindow(
            foundation::kAgentWindowClass, foundation::kAgentWindowCaption, 0,
            [this](HWND, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
                return WindowProc(msg, wParam, lParam);
            });
        setWindowTitle(foundation::kAgentWindowCaption);
        foundation::Shared()->FAgentWnd = handle_;
        CanClose = false;
        BuildUserMenu();
        server_.ReadUpdateDue();
        foundation::PublishAgentFields();
        if (NoShowLoginForm)
            KeepPublishedUser(publishedUser);
        else
            LoginUser(true, 0);
    } catch (const std::exception& e) {
        ShowAgentError("TfrmMain.FormCreate", e.what());
    }
}

// Another program's commit moves the verdict generation on without a request.
void TfrmMain::WatchDatabase() {
    if (dm.DatabaseWatch.Fd() < 0)
        return;
    auto* notifier = new QSocketNotifier(dm.DatabaseWatch.Fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { dm.DatabaseChanged(); });
}

// A restarted agent keeps the user the block names only when that user is a
// child: the block is everyone's to write, and a parent logs in again.
void TfrmMain::KeepPublishedUser(int userId) {
    if (userId == -1 || !dm.tblUser || !dm.tblUser->Active() || !dm.tblUser->FindKey({userId}) ||
        dm.tblUser->FieldByName("parent").AsBoolean())
        return;
    dm.LoadUserProfileByID(userId);
    UpdateTrayState();
}

void TfrmMain::CreateTrayIcon() {
    ctlTrayIcon.setIcon(TrayImage(false));
    ctlTrayIcon.setToolTip(QString::fromUtf8(kNoUserHint));
    connect(&ctlTrayIcon, &QSystemTrayIcon::activated, this, &TfrmMain::ctlTrayIconMouseDown);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        ctlTrayIcon.show();
}

// Every request of the channel is the command server's; the sender is the
// one the kernel reported for this message.
std::int32_t TfrmMain::WMFontChange(std::uint32_t wParam, std::int32_t lParam) {
    return server_.WMFontChange(wParam, lParam, platform::ipc::CurrentSender());
}

std::int32_t TfrmMain::WindowProc(std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
    switch (msg) {
    case foundation::WM_FONTCHANGE:
        return WMFontChange(wParam, lParam);
    case WM_QUERYENDSESSION:
        return SenderIsSessionManager() ? WMQueryEndSession() : 0;
    case WM_ENDSESSION:
        if (wParam != 0 && SenderIsSessionManager()) {
            WMQueryEndSession();
            close();
        }
        return 0;
    case WM_CLOSE:
        if (SenderIsSessionManager())
            close();
        return 0;
    default:
        return 0;
    }
}

// Root, or the process that leads the desktop session (the session's own
// session manager) running as the session's user. Another program of that
// user, such as the child's, is not the session manager.
bool TfrmMain::SenderIsSessionManager() const {
    platform::ipc::MessageSender sender = platform::ipc::CurrentSender();
    return sender.uid == 0 ||
           (sender.uid == platform::SessionUid() && sender.pid == platform::SessionLeader());
}

std::int32_t TfrmMain::WMQueryEndSession() {
    CanClose = true;
    server_.SessionEnds();
    return 1;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!CanClose) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void TfrmMain::BuildUserMenu() {
    QMenu* menu = ui->mnuTray;
    QList<QAction*> actions = menu->actions();
    for (int i = actions.indexOf(ui->mmiLogin) + 1; actions[i] != ui->mmiUserEnd; ++i) {
        menu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    if (dm.tblUser && dm.tblUser->Active()) {
        platform::db::Table& users = *dm.tblUser;
        users.First();
        for (int row = 0, count = users.RecordCount(); row < count; ++row) {
            auto* item =
                new QAction(QString::fromStdString(users.FieldByName("name").AsString()), menu);
            item->setProperty(kUserTagProperty, users.FieldByName("id_user").AsInteger());
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this, item] { UserMenuItemClick(item); });
            int position = users.FieldByName("parent").AsBoolean() ? 1 : row + 1;
            menu->insertAction(menu->actions().at(position), item);
            users.Next();
        }
    }
    UpdateTrayState();
}

void TfrmMain::UpdateTrayState() {
    const foundation::SharedBlock& block = *foundation::Shared();
    for (QAction* item : ui->mnuTray->actions())
        if (UserTag(item) != 0)
            item->setChecked(UserTag(item) == block.FUserId);
    ctlTrayIcon.setToolTip(block.FUserId == -1 ? QString::fromUtf8(kNoUserHint)
                                               : QStringLiteral("Vigilor - ") +
                                                     QString::fromStdString(platform::FromCp1250(
                                                         block.FUserName.Get())));
    ui->mmiLogout->setEnabled(block.FUserId != -1);
    ui->mmiBlockURL->setEnabled(block.FIsParent);
    ui->mmiUnBlockURL->setEnabled(block.FIsParent);
    ctlTrayIcon.setIcon(TrayImage(block.FIsParent));
    foundation::PublishAgentFields();
}

bool TfrmMain::FindAutoLoginUser() {
    if (!dm.tblUser || !dm.tblUser->Active())
        return false;
    platform::db::Table& users = *dm.tblUser;
    std::string sessionUser = SessionUserName();
    users.First();
    for (int row = 0, count = users.RecordCount(); row < count; ++row, users.Next())
        if (SameTextIgnoringCase(users.FieldByName("name").AsString(), sessionUser)) {
            // The first row of that name decides: a parent's name logs nobody in.
            if (!users.FieldByName("parent").AsBoolean())
                return true;
            break;
        }
    users.First();
    for (int row = 0, count = users.RecordCount(); row < count; ++row, users.Next())
        if (!users.FieldByName("parent").AsBoolean() &&
            users.FieldByName("password").AsString().empty())
            return true;
    return false;
}

void TfrmMain::LoginUser(bool Automatic, HWND Owner) {
    try {
        if (!CheckNoModalWindow())
            return;
        if (Automatic && FindAutoLoginUser())
            LoginCurrentUser();
        else
            OpenLoginDialog(-1, Owner);
    } catch (const std::exception& e) {
        ShowAgentError("TfrmMain.LoginUser", e.what());
    }
}

void TfrmMain::LoginCurrentUser() {
    dm.LoadCurrentUserProfile();
    UpdateTrayState();
}

void TfrmMain::OpenLoginDialog(int UserId, HWND Owner) {
    if (!CheckNoModalWindow() || !dm.tblUser || !dm.tblUser->Active())
        return;
    ShowLoginDialog(UserId, Owner);
    UpdateTrayState();
}

// Owner is the asking program's window: the dialog cannot be its child, so
// it stays above it instead, as the address dialog does.
bool TfrmMain::ShowLoginDialog(int UserId, HWND Owner) {
    TfrmLogin dialog(
        *dm.tblUser, [this] { return dm.LoadCurrentUserProfile(); }, nullptr,
        HelpFor("idh_TrayLogin"));
    if (Owner != 0)
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.SelectUser(UserId);
    foundation::ui::CenterOnScreen(dialog);
    return RunModal(dialog) == QDialog::Accepted;
}

int TfrmMain::ShowMessageDialog(const QString& Text, TMsgDlgType Kind, int, int Buttons) {
    TfrmMessage dialog(Text, Kind, Buttons);
    return RunModal(dialog);
}

// ModalWindow names the dialog while it runs, also when it ends by an
// exception.
int TfrmMain::RunModal(QDialog& Dialog) {
    foundation::ui::WidgetWindow window(Dialog);
    server_.ModalWindow = window.Handle();
    modalDialog_ = &Dialog;
    struct Reset {
        TfrmMain& form;
        ~Reset() {
            form.server_.ModalWindow = 0;
            form.modalDialog_ = nullptr;
        }
    } reset{*this};
    return Dialog.exec();
}

bool TfrmMain::CheckNoModalWindow() {
    return server_.CheckNoModalWindow();
}

// The modal window may be the agent's own dialog or a window of the console
// (commands 3 to 4) or of the updater (command 19): that program raises it.
void TfrmMain::BringToFront(HWND Window) {
    if (modalDialog_)
        foundation::ui::WidgetWindow::BringToFront(*modalDialog_);
    else
        platform::ipc::SetForegroundWindow(Window);
}

void TfrmMain::ProcessPendingMessages() {
    try {
        platform::ipc::ProcessMessages();
    } catch (...) {
        if (auto* report = foundation::ui::TQMExceptDialog::Installed())
            report->ExceptionHandler(std::current_exception());
        else
            ReportUnhandledException(std::current_exception());
    }
    QCoreApplication::processEvents();
}

// A sender that keeps writing cannot hold the end up for long.
void TfrmMain::DispatchRemainingMessages() {
    constexpr auto kLimit = std::chrono::seconds(2);
    auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < kLimit) {
        try {
            if (!platform::ipc::ProcessMessages())
                return;
        } catch (const TSessionEnded&) {
            return; // the database stays closed: nothing more can be logged
        } catch (...) {
            ReportUnhandledException(std::current_exception());
        }
    }
}

// A timer per group: one that comes after its group was committed early
// commits the next group a little sooner, which does no harm.
void TfrmMain::CommitVisitsAfter(std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, this, [this] { server_.CommitVisits(); });
}

void TfrmMain::ShowBlockURLDialog(const std::string& Address, bool Unblock, HWND Owner) {
    if (!CheckNoModalWindow())
        return;
    if (!foundation::Shared()->FIsParent) {
        ShowMessageDialog(QStringLiteral("Opcja dostępna tylko dla rodziców !"),
                          TMsgDlgType::mtInformation, 0, mbOK);
        return;
    }
    server_.WaitDatabaseOpen();
    std::function<void(const std::string&)> showHelpTopic;
    if (dm.Scrollbinder != nullptr)
        showHelpTopic = [this](const std::string& Topic) { ShowHelpTopic(Topic); };
    foundation::ui::ShowBlockURLDialog(
        [showHelpTopic] { return std::make_unique<TfrmBlockURLIE>(showHelpTopic); },
        QString::fromStdString(Address), Unblock, *dm.tblUserUrl, Owner,
        [this](QDialog& Dialog) { return RunModal(Dialog); });
    dm.NoticeListChanges();
}

int TfrmMain::MarginWidth() const {
    return qRound(QFontMetrics(MarginFont()).height() * 1.2);
}

void TfrmMain::mnuTrayDrawMargin(QPainter& Painter, const QRect& MenuRect) const {
    QRect margin(MenuRect.left(), MenuRect.top(), MarginWidth(), MenuRect.height());
    Painter.save();
    Painter.setClipRect(margin);
    QLinearGradient gradient(margin.topLeft(), margin.bottomLeft());
    gradient.setColorAt(0, Qt::yellow);
    gradient.setColorAt(1, Qt::red);
    Painter.fillRect(margin, gradient);
    Painter.setFont(MarginFont());
    Painter.setPen(Qt::white);
    Painter.translate(margin.left(), margin.bottom() - 5);
    Painter.rotate(-90);
    Painter.drawText(QRect(0, 0, margin.height(), margin.width()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Vigilor"));
    Painter.restore();
}

void TfrmMain::mmiLoginClick() {
    OpenLoginDialog(-1, 0);
}

void TfrmMain::UserMenuItemClick(QAction* Item) {
    if (!dm.tblUser || !dm.tblUser->Active())
        return;
    platform::db::Table& users = *dm.tblUser;
    if (!users.FindKey({UserTag(Item)}))
        return;
    const foundation::SharedBlock& block = *foundation::Shared();
    bool parentLoggedIn = block.FUserId != -1 && block.FIsParent;
    if (parentLoggedIn || users.FieldByName("password").AsString().empty())
        LoginCurrentUser();
    else
        OpenLoginDialog(users.FieldByName("id_user").AsInteger(), 0);
}

void TfrmMain::mmiLogoutClick() {
    server_.ResetProfile();
    UpdateTrayState();
    NotifyPluginWindows();
}

void TfrmMain::mmiLaunchVigilorClick() {
    platform::StartProgram(foundation::InstallDir() + foundation::ProgramTable[0], {});
}

void TfrmMain::mmiCloseClick() {
    QCoreApplication::quit();
}

void TfrmMain::ctlTrayIconMouseDown(QSystemTrayIcon::ActivationReason Reason) {
    if (Reason != QSystemTrayIcon::Trigger && Reason != QSystemTrayIcon::Context)
        return;
    if (CheckNoModalWindow())
        ui->mnuTray->popup(QCursor::pos());
}

void TfrmMain::mmiHelpClick() {
    ShowHelpTopic("idh_PodajnikSystemowy");
}

void TfrmMain::ShowHelpTopic(const std::string& Topic) {
    if (dm.Scrollbinder != nullptr)
        foundation::ui::ShowHelpTopicOrReport(*dm.Scrollbinder, QString::fromStdString(Topic));
}

void TfrmMain::ShowHelp() {
    if (dm.Scrollbinder != nullptr)
        foundation::ui::OpenHelpFileOrReport(*dm.Scrollbinder);
}

std::function<void()> TfrmMain::HelpFor(const std::string& Topic) {
    if (dm.Scrollbinder == nullptr)
        return {};
    return [this, Topic] { ShowHelpTopic(Topic); };
}

} // namespace agent

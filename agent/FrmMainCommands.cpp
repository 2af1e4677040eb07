// The command server of TfrmMain: dispatch of the channel's requests and the
// routines behind each command.
#include "agent/AgentError.h"
#include "agent/FrmMain.h"
#include "agent/FrmMessage.h"
#include "agent/GetUrlInfo.h"
#include "agent/ProfileLoader.h"
#include "agent/TfrmBlockURLIE.h"
#include "agent/TimeAccounting.h"
#include "agent/WordListExport.h"
#include "agent/update/UpdateSender.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/ProgramFiles.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/TQMExceptDialog.h"
#include "platform/codepage/Codepage.h"

#include <QCoreApplication>
#include <exception>
#include <mutex>
#include <poll.h>

namespace agent {
namespace {

using namespace foundation;

constexpr int kDatabaseWaitMs = 300;

std::string FromBlock(const ShortString<255>& text) {
    return platform::FromCp1250(text.Get());
}

// Runs a command routine that reports its own failures: the box names the
// operation and the request is still answered with the default result.
template <typename Routine, typename Result>
Result Reported(const char* operation, Result fallback, Routine routine) {
    try {
        return routine();
    } catch (const std::exception& e) {
        ShowAgentError(operation, e.what());
        return fallback;
    }
}

// Clears the modal window when the request ends, also by an exception.
struct EndModalWindow {
    platform::ipc::HWND& window;
    ~EndModalWindow() { window = 0; }
};

// The answers that travel in the text fields of the command area.
bool AnswersInTexts(int command) {
    return command == acExportWordList || command == acCanOpenURL || command == acPrepareUpdateSend;
}

} // namespace

// The arguments are copied out of the block before the command and the
// answer back after it; the agent's decisions use its own copy only.
std::int32_t TfrmMain::WMFontChange(std::uint32_t wParam, std::int32_t lParam) {
    Shared()->FResult = 0;
    int command = HIWORD(wParam) & kCommandMask;
    bool request = LOWORD(wParam) == AgentRequest && command <= kHighestCommand &&
                   command != kUnassignedCommand;
    if (!request) {
        PublishCommandAnswer(false);
        return 0;
    }
    ReadCommandArguments();
    struct Publish {
        int command;
        ~Publish() {
            PublishCommandAnswer(AnswersInTexts(command));
            PublishAgentFields();
        }
    } publish{command};
    return RunCommand(command, lParam) ? AgentReplyHandled : 0;
}

bool TfrmMain::SenderIsAdministrator() const {
    return platform::ipc::CurrentSender().uid == 0;
}

// Returns whether the request is answered with AgentReplyHandled.
bool TfrmMain::RunCommand(int Command, std::int32_t lParam) {
    SharedBlock& block = *Shared();
    switch (Command) {
    case acHandshake:
        block.FAgentWnd = handle_;
        return true;
    case acExportWordList:
        block.FResult = ExportWordList(block.FParam1, block.FParam2, block.FParam);
        return true;
    case acUpdateUserTime:
        UpdateUserTime();
        return true;
    case acReleaseDatabase:
        ReleaseDatabaseRequest(static_cast<platform::ipc::HWND>(lParam));
        return true;
    case acReopenDatabase:
        if (SenderReleasedTheDatabase())
            ReopenDatabaseRequest();
        return true;
    case acReloadDatabase: {
        std::lock_guard lock(dm.DatabaseLock);
        ReloadDatabase();
        return false;
    }
    case acAddURLToLog: {
        block.FResult = AddURLToLog(FromBlock(block.FParam1), FromBlock(block.FParam2));
        platform::ipc::MessageSender sender = platform::ipc::CurrentSender();
        visitOwners_.Added(sender.uid, sender.pid, block.FResult);
        return true;
    }
    case acUpdateURLLog: {
        platform::ipc::MessageSender sender = platform::ipc::CurrentSender();
        if (visitOwners_.AddedBy(sender.uid, sender.pid, block.FParam))
            UpdateURLLog(block.FParam, FromBlock(block.FParam1));
        return true;
    }
    case acCanOpenURL: {
        std::string category;
        int answer = CanOpenURL(FromBlock(block.FParam1), category);
        block.FParam2.Set(platform::ToCp1250(category));
        block.FResult = answer & 0x7F;
        return true;
    }
    case acGetDayTime:
        block.FResult = GetDayTime();
        return true;
    case acGetWeekTime:
        block.FResult = GetWeekTime();
        return true;
    case acSetUser:
        if (lParam <= 0 || SenderIsAdministrator())
            SetUser(lParam);
        return false;
    case acLoginUser:
        if (CheckNoModalWindow())
            LoginUser(true, 0);
        return true;
    case acShowLoginDialog:
        if (CheckNoModalWindow())
            LoginUser(false, static_cast<platform::ipc::HWND>(lParam));
        return true;
    case acRefreshState:
        UpdateTrayState();
        return true;
    case acBlockURL:
    case acUnblockURL:
        if (CheckNoModalWindow())
            ShowBlockURLDialog(FromBlock(block.FParam3), Command == acUnblockURL,
                               static_cast<platform::ipc::HWND>(lParam));
        return true;
    case acPrepareUpdateSend:
        PrepareUpdateSend();
        return true;
    case acInstallUpdates:
        InstallUpdatesRequest(static_cast<platform::ipc::HWND>(lParam));
        return true;
    default:
        return false;
    }
}

// The console's window is the modal window until it reopens the database.
void TfrmMain::ReleaseDatabaseRequest(platform::ipc::HWND ConsoleWindow) {
    if (!SenderIsAdministrator() || !CheckNoModalWindow())
        return;
    releasedBy_ = platform::ipc::CurrentSender();
    ModalWindow = ConsoleWindow;
    dm.CloseDatabase();
    Shared()->FResult = 1;
}

// Root, or the very process (uid and pid) whose command 3 released the
// database.
bool TfrmMain::SenderReleasedTheDatabase() const {
    platform::ipc::MessageSender sender = platform::ipc::CurrentSender();
    return sender.uid == 0 ||
           (releasedBy_ && releasedBy_->uid == sender.uid && releasedBy_->pid == sender.pid);
}

// The modal window ends with the console's maintenance, also when the
// database does not open again: the agent must not stay refusing.
void TfrmMain::ReopenDatabaseRequest() {
    EndModalWindow end{ModalWindow};
    releasedBy_.reset();
    dm.OpenDatabase();
}

// The updater's window is the modal window while the installation runs; it
// receives the progress messages.
void TfrmMain::InstallUpdatesRequest(platform::ipc::HWND UpdaterWindow) {
    if (!SenderIsAdministrator() || !CheckNoModalWindow())
        return;
    ModalWindow = UpdaterWindow;
    EndModalWindow end{ModalWindow};
    SharedBlock& block = *Shared();
    block.FResult = InstallUpdates(block.FParam == 1) ? 1 : 0;
    MarkUserUrlSent();
}

// Waits "with message processing": requests that arrive meanwhile run
// nested, and the acReopenDatabase among them ends the wait. The end of the
// session abandons it, so the agent can end.
void TfrmMain::WaitDatabaseOpen() {
    while (!dm.DatabaseOpen) {
        if (CanClose)
            throw TSessionEnded();
        pollfd pending{platform::ipc::MessageFd(), POLLIN, 0};
        ::poll(&pending, 1, kDatabaseWaitMs);
        ProcessMessages();
    }
}

void TfrmMain::ProcessMessages() {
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

void TfrmMain::ReloadDatabase() {
    std::lock_guard lock(dm.DatabaseLock);
    dm.CloseDatabase();
    dm.OpenDatabase();
    BuildUserMenu();
}

// Id 0 is the filter's failure path: it has reset the block (everybody is
// logged out) and asks for the automatic user; the agent's copy follows the
// reset, so a user without the automatic choice stays logged out.
void TfrmMain::SetUser(std::int32_t UserId) {
    if (UserId == 0) {
        ResetSharedBlock();
        Shared()->FAgentWnd = handle_;
    }
    {
        std::lock_guard lock(dm.DatabaseLock);
        ReloadDatabase();
    }
    bool loaded = UserId != -1 && dm.LoadUserProfileByID(UserId);
    if (!loaded && FindAutoLoginUser())
        dm.LoadCurrentUserProfile();
    UpdateTrayState();
}

// Value kCompiledWordListRequest: the compiled list in place of "words.tmp".
std::uint8_t TfrmMain::ExportWordList(ShortString<255>& Param1, ShortString<255>& Param2,
                                      int Value) {
    Param1.Set("");
    Param2.Set("");
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    if (Value == kCompiledWordListRequest) {
        dm.WordListExport.ExportCompiled(dm.dbVigilor(), *dm.tblWord, WordListKey(),
                                         dm.ExeDir + kWordListFolder + kCompiledWordListFileName);
        return kCompiledWordListReady;
    }
    dm.WordListExport.Export(dm.dbVigilor(), *dm.tblWord, WordListKey(),
                             dm.ExeDir + kWordListFolder + kWordListFileName);
    return 0;
}

void TfrmMain::UpdateUserTime() {
    SharedBlock& block = *Shared();
    if (block.FUserId == -1 || block.FIsParent)
        return;
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    Reported("UpdateUserTime", 0, [&] {
        block.FDayMinutes = CountTimeSlot(block, *dm.tblNetTime, Now());
        return 0;
    });
}

int TfrmMain::GetDayTime() {
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    return Reported("GetDayTime", 0,
                    [&] { return DayMinutes(Shared()->FUserId, *dm.tblNetTime, Now()); });
}

// The week's use: the days before today and today's running total.
int TfrmMain::GetWeekTime() {
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    return Reported("GetWeekTime", 0, [&] {
        int userId = Shared()->FUserId;
        TDateTime now = Now();
        return WeekMinutes(userId, *dm.tblNetTime, now) + DayMinutes(userId, *dm.tblNetTime, now);
    });
}

int TfrmMain::AddURLToLog(const std::string& Site, const std::string& Category) {
    if (updateDue_) {
        updateDue_ = false;
        StartUpdaterTray();
    }
    const SharedBlock& block = *Shared();
    if (block.FIsParent || block.FUserId == -1)
        return 0;
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    int recordNumber = 0;
    try {
        TDateTime now = Now();
        recordNumber = AppendVisit(block, *dm.tblSiteLog, Site, Category, now);
        EnsureDayRow(block, *dm.tblNetTime, now);
    } catch (const std::exception& e) {
        ShowAgentError("AddURLToLog", e.what());
    }
    return recordNumber;
}

void TfrmMain::UpdateURLLog(int RecordNumber, const std::string& Category) {
    if (RecordNumber <= 0)
        return;
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    Reported("UpdateURLLog", 0, [&] {
        SetVisitCategory(*dm.tblSiteLog, RecordNumber, Category);
        return 0;
    });
}

int TfrmMain::CanOpenURL(const std::string& Address, std::string& Category) {
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    Category.clear();
    return Reported("CanOpenURL", 0, [&] {
        platform::db::ReadBatch snapshot(dm.dbVigilor()); // one read lock for every lookup
        int answer = GetUrlInfo(*dm.tblUserUrl, Address, Category);
        if (answer == urlNotListed)
            answer = GetUrlInfo(*dm.tblUrl, Address, Category);
        return answer;
    });
}

void TfrmMain::PrepareUpdateSend() {
    Shared()->FParam1.Set(agent::PrepareUpdateSend(MakeUpdateHost()));
}

// A difference file may change the words through the agent's own
// connection, which the export's check of other programs' commits misses:
// the kept list goes when the installation ends, also by an exception.
bool TfrmMain::InstallUpdates(bool OnlyRecordFailure) {
    struct ForgetWordList {
        TWordListExport& list;
        ~ForgetWordList() { list.Forget(); }
    } forget{dm.WordListExport};
    return installer_->InstallUpdates(ModalWindow, OnlyRecordFailure);
}

void TfrmMain::MarkUserUrlSent() {
    agent::MarkUserUrlSent(MakeUpdateHost());
}

void TfrmMain::ShowBlockURLDialog(const std::string& Address, bool Unblock,
                                  platform::ipc::HWND Owner) {
    if (!CheckNoModalWindow())
        return;
    if (!Shared()->FIsParent) {
        ShowMessageDialog(QStringLiteral("Opcja dostępna tylko dla rodziców !"),
                          TMsgDlgType::mtInformation, 0, mbOK);
        return;
    }
    WaitDatabaseOpen();
    foundation::ui::ShowBlockURLDialog([] { return std::make_unique<TfrmBlockURLIE>(); },
                                       QString::fromStdString(Address), Unblock, *dm.tblUserUrl,
                                       Owner, [this](QDialog& Dialog) { return RunModal(Dialog); });
}

} // namespace agent

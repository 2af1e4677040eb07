#pragma once

#include "agent/DataModule.h"
#include "agent/UrlVerdicts.h"
#include "agent/VisitOwnership.h"
#include "agent/update/UpdateHost.h"
#include "agent/update/UpdateInstaller.h"
#include "foundation/core/ShortString.h"
#include "platform/ipc/WindowMessages.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace agent {

// What the command server asks of the agent's windows: the tray, the
// dialogs and the message loop. TfrmMain is the one in the program.
class TCommandWindows {
public:
    // The main window: acHandshake publishes it as FAgentWnd.
    virtual platform::ipc::HWND Handle() const = 0;
    // Brings ModalWindow to the front: a dialog of the agent's own, or the
    // console's or the updater's window, which that program raises.
    virtual void BringToFront(platform::ipc::HWND Window) = 0;
    // One pass of the message queue: requests that arrived meanwhile run
    // nested; their failures are reported there and do not reach the caller.
    virtual void ProcessPendingMessages() = 0;
    virtual void BuildUserMenu() = 0;
    virtual void UpdateTrayState() = 0;
    // True with table user positioned on the user to log in automatically.
    virtual bool FindAutoLoginUser() = 0;
    virtual void LoginUser(bool Automatic, platform::ipc::HWND Owner) = 0;
    virtual void ShowBlockURLDialog(const std::string& Address, bool Unblock,
                                    platform::ipc::HWND Owner) = 0;
    // The help file for the session's user (a failure is reported in a box).
    virtual void ShowHelp() = 0;
    // Calls the server's CommitVisits from the message loop after `delay`.
    virtual void CommitVisitsAfter(std::chrono::milliseconds delay) = 0;

protected:
    ~TCommandWindows() = default;
};

// The server end of the agent command channel: the dispatch of every
// WM_FONTCHANGE, the one-modal-window rule, the guards on who may send what,
// and the routines behind the commands. It decides from the agent's own copy
// of the shared block (foundation::Shared() after OpenAgentBlock) and from
// the sender the kernel reported, never from what a client wrote back.
// Everything runs on the agent's one thread (see TDatabaseLock).
class TCommandServer {
public:
    TCommandServer(TdmMain& dm, TCommandWindows& windows);

    // A request: clears FResult, runs the command of wParam's high word and
    // returns AgentReplyHandled or 0.
    std::int32_t WMFontChange(std::uint32_t wParam, std::int32_t lParam,
                              const platform::ipc::MessageSender& Sender);

    // True when no modal window is open; otherwise brings it to the front.
    bool CheckNoModalWindow();
    // Returns once the database is open, processing messages meanwhile;
    // throws TSessionEnded once the session ends.
    void WaitDatabaseOpen();
    void ReloadDatabase();
    // The desktop session ends: waits for the database are abandoned.
    void SessionEnds() { sessionEnds_ = true; }
    // Whether the first logged visit starts the updater (automatic updates
    // due by the settings record).
    void ReadUpdateDue();
    // Commits the visit log's open group (see TVisitCommits).
    void CommitVisits();

    // Commands.
    std::uint8_t ExportWordList(foundation::ShortString<255>& Param1,
                                foundation::ShortString<255>& Param2, int Value);
    void UpdateUserTime();
    int GetDayTime();
    int GetWeekTime();
    int AddURLToLog(const std::string& Site, const std::string& Category);
    void UpdateURLLog(int RecordNumber, const std::string& Category);
    // Command 21, posted: appends the visit of the payload as command 6 does.
    void PostURLToLog(std::int32_t VisitNumber, std::string_view Payload,
                      const platform::ipc::MessageSender& Sender);
    // Command 22: the category of the sender's posted visit.
    void UpdatePostedURLLog(std::int32_t VisitNumber, const std::string& Category,
                            const platform::ipc::MessageSender& Sender);
    int CanOpenURL(const std::string& Address, std::string& Category);
    void PrepareUpdateSend();
    bool InstallUpdates(bool OnlyRecordFailure);
    void MarkUserUrlSent();
    void SetUser(std::int32_t UserId);
    void ResetProfile();

    // The agent's dialog, the console's window (commands 3 to 4) or the
    // updater's (command 19); 0 when none.
    platform::ipc::HWND ModalWindow = 0;

private:
    using Sender = platform::ipc::MessageSender;

    bool RunCommand(int Command, std::int32_t lParam, const Sender& sender);
    void ReleaseDatabaseRequest(platform::ipc::HWND ConsoleWindow, const Sender& sender);
    void ReopenDatabaseRequest();
    void InstallUpdatesRequest(platform::ipc::HWND UpdaterWindow, const Sender& sender);
    bool SenderReleasedTheDatabase(const Sender& sender) const;
    int LookUpUrl(const std::string& Address, std::string& Category);
    // The user's own list first, then the shipped one.
    TUrlVerdicts::Verdict ReadVerdict(const std::string& Address);
    void ExportCompiledWordList();
    UpdateHost MakeUpdateHost();
    template <typename Write> void WriteVisit(Write write);
    void LogPostedVisits();

    TdmMain& dm;
    TCommandWindows& windows_;
    bool sessionEnds_ = false;
    bool updateDue_ = false;
    TUpdateInstaller installer_;
    // The sender whose command 3 released the database: command 4 is its
    // (or root's) to send.
    std::optional<Sender> releasedBy_;
    TVisitOwnership visitOwners_;
    // Posted visits not yet appended: one that arrives while another waits
    // for the database queues behind it, so each program's visits keep
    // their order.
    struct PostedVisit {
        Sender sender;
        std::int32_t number;
        std::string category;
        std::string address;
    };
    static constexpr std::size_t kPostedVisitsHeld = 10000;
    std::deque<PostedVisit> postedVisits_;
    bool loggingPostedVisits_ = false;
    TUrlVerdicts verdicts_;
};

} // namespace agent

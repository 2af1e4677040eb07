#include "agent/CommandServer.h"

#include "agent/AgentError.h"
#include "agent/GetUrlInfo.h"
#include "agent/ProfileLoader.h"
#include "agent/TimeAccounting.h"
#include "agent/WordListExport.h"
#include "agent/update/UpdateSender.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/InstallPath.h"
#include "foundation/core/PostedVisit.h"
#include "foundation/core/ProgramFiles.h"
#include "foundation/core/Settings.h"
#include "foundation/core/SharedBlock.h"
#include "platform/codepage/Codepage.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <poll.h>

namespace agent {
namespace {

using enum foundation::TAgentCommand;
using foundation::AgentReplyHandled;
using foundation::AgentRequest;
using foundation::DecodePostedVisit;
using foundation::HIWORD;
using foundation::InstallDir;
using foundation::kCommandMask;
using foundation::kCompiledWordListFileName;
using foundation::kCompiledWordListReady;
using foundation::kCompiledWordListRequest;
using foundation::kHighestCommand;
using foundation::kUnassignedCommand;
using foundation::LOWORD;
using foundation::Now;
using foundation::PublishAgentFields;
using foundation::PublishCommandAnswer;
using foundation::ReadCommandArguments;
using foundation::ResetSharedBlock;
using foundation::SettingsRecord;
using foundation::Shared;
using foundation::SharedBlock;
using foundation::ShortString;
using foundation::StartUpdaterTray;
using foundation::TDateTime;
using foundation::TSettings;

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

// Administrator rights: root (effective uid 0) as the kernel reported it.
bool IsAdministrator(const platform::ipc::MessageSender& sender) {
    return sender.uid == 0;
}

// The commands a filter sends for each request, and those before its first:
// they leave the visit log's group open. Any other command commits it first,
// so what it does and what its sender reads next come after the visits.
bool LeavesVisitsOpen(int command) {
    return command == acHandshake || command == acExportWordList || command == acCanOpenURL ||
           command == acAddURLToLog || command == acUpdateURLLog || command == acUpdatePostedURLLog;
}

// The answers that travel in the text fields of the command area.
bool AnswersInTexts(int command) {
    return command == acExportWordList || command == acCanOpenURL || command == acPrepareUpdateSend;
}

} // namespace

TCommandServer::TCommandServer(TdmMain& dm, TCommandWindows& windows)
    : dm(dm), windows_(windows), installer_(MakeUpdateHost()) {}

// The arguments are copied out of the block before the command and the
// answer back after it; the agent's decisions use its own copy only.
std::int32_t TCommandServer::WMFontChange(std::uint32_t wParam, std::int32_t lParam,
                                          const Sender& sender) {
    platform::ipc::SenderScope senderScope(sender);
    int command = HIWORD(wParam) & kCommandMask;
    // Posted by a filter while it may wait in another request: no block is
    // read or answered.
    if (LOWORD(wParam) == AgentRequest && command == acPostURLToLog) {
        PostURLToLog(lParam, platform::ipc::CurrentPayload(), sender);
        return 0;
    }
    Shared()->FResult = 0;
    bool request = LOWORD(wParam) == AgentRequest && command <= kHighestCommand &&
                   command != kUnassignedCommand;
    if (!request) {
        PublishCommandAnswer(false);
        return 0;
    }
    ReadCommandArguments();
    if (!LeavesVisitsOpen(command))
        CommitVisits();
    // The answer last: a sender that sees it sees what the command left.
    struct Publish {
        int command;
        ~Publish() {
            PublishAgentFields();
            PublishCommandAnswer(AnswersInTexts(command));
        }
    } publish{command};
    bool handled = RunCommand(command, lParam, sender);
    // Whatever the command wrote is in the next answer's generation.
    if (!LeavesVisitsOpen(command))
        dm.NoticeListChanges();
    return handled ? AgentReplyHandled : 0;
}

// Returns whether the request is answered with AgentReplyHandled.
bool TCommandServer::RunCommand(int Command, std::int32_t lParam, const Sender& sender) {
    SharedBlock& block = *Shared();
    auto window = static_cast<platform::ipc::HWND>(lParam);
    switch (Command) {
    case acHandshake:
        block.FAgentWnd = windows_.Handle();
        return true;
    case acExportWordList:
        block.FResult = ExportWordList(block.FParam1, block.FParam2, block.FParam);
        return true;
    case acUpdateUserTime:
        UpdateUserTime();
        return true;
    case acReleaseDatabase:
        ReleaseDatabaseRequest(window, sender);
        return true;
    case acReopenDatabase:
        if (SenderReleasedTheDatabase(sender))
            ReopenDatabaseRequest();
        return true;
    case acReloadDatabase: {
        std::lock_guard lock(dm.DatabaseLock);
        ReloadDatabase();
        return false;
    }
    case acAddURLToLog:
        block.FResult = AddURLToLog(FromBlock(block.FParam1), FromBlock(block.FParam2));
        visitOwners_.Added(sender.uid, sender.pid, block.FResult);
        return true;
    case acUpdateURLLog:
        if (visitOwners_.AddedBy(sender.uid, sender.pid, block.FParam))
            UpdateURLLog(block.FParam, FromBlock(block.FParam1));
        return true;
    case acUpdatePostedURLLog:
        UpdatePostedURLLog(block.FParam, FromBlock(block.FParam1), sender);
        return true;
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
        if (lParam <= 0 || IsAdministrator(sender))
            SetUser(lParam);
        return false;
    case acLoginUser:
        if (CheckNoModalWindow())
            windows_.LoginUser(true, 0);
        return true;
    case acShowLoginDialog:
        if (CheckNoModalWindow())
            windows_.LoginUser(false, window);
        return true;
    case acRefreshState:
        windows_.UpdateTrayState();
        return true;
    case acBlockURL:
    case acUnblockURL:
        if (CheckNoModalWindow())
            windows_.ShowBlockURLDialog(FromBlock(block.FParam3), Command == acUnblockURL, window);
        return true;
    case acPrepareUpdateSend:
        PrepareUpdateSend();
        return true;
    case acInstallUpdates:
        InstallUpdatesRequest(window, sender);
        return true;
    case acShowHelp:
        windows_.ShowHelp();
        return true;
    default:
        return false;
    }
}

bool TCommandServer::CheckNoModalWindow() {
    if (ModalWindow == 0)
        return true;
    windows_.BringToFront(ModalWindow);
    return false;
}

// The console's window is the modal window until it reopens the database.
void TCommandServer::ReleaseDatabaseRequest(platform::ipc::HWND ConsoleWindow,
                                            const Sender& sender) {
    if (!IsAdministrator(sender) || !CheckNoModalWindow())
        return;
    releasedBy_ = sender;
    ModalWindow = ConsoleWindow;
    dm.CloseDatabase();
    Shared()->FResult = 1;
}

// Root, or the very process (uid and pid) whose command 3 released the
// database.
bool TCommandServer::SenderReleasedTheDatabase(const Sender& sender) const {
    return IsAdministrator(sender) ||
           (releasedBy_ && releasedBy_->uid == sender.uid && releasedBy_->pid == sender.pid);
}

// The modal window ends with the console's maintenance, also when the
// database does not open again: the agent must not stay refusing.
void TCommandServer::ReopenDatabaseRequest() {
    EndModalWindow end{ModalWindow};
    releasedBy_.reset();
    dm.OpenDatabase();
}

// The updater's window is the modal window while the installation runs; it
// receives the progress messages.
void TCommandServer::InstallUpdatesRequest(platform::ipc::HWND UpdaterWindow,
                                           const Sender& sender) {
    if (!IsAdministrator(sender) || !CheckNoModalWindow())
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
void TCommandServer::WaitDatabaseOpen() {
    while (!dm.DatabaseOpen) {
        if (sessionEnds_)
            throw TSessionEnded();
        pollfd pending{platform::ipc::MessageFd(), POLLIN, 0};
        ::poll(&pending, 1, kDatabaseWaitMs);
        windows_.ProcessPendingMessages();
    }
}

void TCommandServer::ReloadDatabase() {
    std::lock_guard lock(dm.DatabaseLock);
    dm.CloseDatabase();
    dm.OpenDatabase();
    windows_.BuildUserMenu();
}

// Due when automatic updates are on and the interval has passed since the
// last one, the day of the last update counted in.
void TCommandServer::ReadUpdateDue() {
    TSettings settings;
    const SettingsRecord& record = settings.Record;
    int days =
        static_cast<int>(std::floor(Now())) - static_cast<int>(std::floor(record.FLastUpdate)) + 1;
    if (days < 0)
        days = 0;
    updateDue_ = record.FAutoUpdateDb && days >= record.FUpdateInterval;
}

UpdateHost TCommandServer::MakeUpdateHost() {
    UpdateHost host;
    host.database = [this]() -> platform::db::Database& { return dm.dbVigilor(); };
    host.waitDatabaseOpen = [this] { WaitDatabaseOpen(); };
    host.databaseLock = &dm.DatabaseLock;
    host.updatesDir = dm.UpdatesDir;
    host.installDir = InstallDir();
    return host;
}

// The reset clears the verdict generation with the profile: a new one follows.
void TCommandServer::ResetProfile() {
    ResetSharedBlock();
    Shared()->FAgentWnd = windows_.Handle();
    dm.VerdictGeneration.Bump();
}

void TCommandServer::SetUser(std::int32_t UserId) {
    // Id 0 is the filter's failure path: it has reset the block (everybody is
    // logged out) and asks for the automatic user; the agent's copy follows the
    // reset, so a user without the automatic choice stays logged out.
    if (UserId == 0)
        ResetProfile();
    {
        std::lock_guard lock(dm.DatabaseLock);
        ReloadDatabase();
    }
    bool loaded = UserId != -1 && dm.LoadUserProfileByID(UserId);
    if (!loaded && windows_.FindAutoLoginUser())
        dm.LoadCurrentUserProfile();
    // -1 comes from the console's close when nobody was logged in before the
    // parent's console login: with no child to choose, the parent's profile
    // must not stay for the children to browse on.
    else if (!loaded && Shared()->FIsParent)
        ResetProfile();
    windows_.UpdateTrayState();
}

// Value kCompiledWordListRequest: the compiled list in place of "words.tmp".
std::uint8_t TCommandServer::ExportWordList(ShortString<255>& Param1, ShortString<255>& Param2,
                                            int Value) {
    Param1.Set("");
    Param2.Set("");
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    if (Value == kCompiledWordListRequest) {
        ExportCompiledWordList();
        return kCompiledWordListReady;
    }
    dm.WordListExport.Export(dm.dbVigilor(), *dm.tblWord, WordListKey(),
                             dm.ExeDir + kWordListFolder + kWordListFileName);
    return 0;
}

void TCommandServer::UpdateUserTime() {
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

int TCommandServer::GetDayTime() {
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    return Reported("GetDayTime", 0,
                    [&] { return DayMinutes(Shared()->FUserId, *dm.tblNetTime, Now()); });
}

// The week's use: the days before today and today's running total.
int TCommandServer::GetWeekTime() {
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    return Reported("GetWeekTime", 0, [&] {
        int userId = Shared()->FUserId;
        TDateTime now = Now();
        return WeekMinutes(userId, *dm.tblNetTime, now) + DayMinutes(userId, *dm.tblNetTime, now);
    });
}

void TCommandServer::CommitVisits() {
    std::lock_guard lock(dm.DatabaseLock);
    dm.CommitVisits();
}

// Runs a write of the visit log in the open group (or a new one, whose
// commit is arranged); a full or overdue group commits after it.
template <typename Write> void TCommandServer::WriteVisit(Write write) {
    TVisitCommits& visits = dm.VisitCommits();
    if (visits.Begin())
        windows_.CommitVisitsAfter(TVisitCommits::kBound);
    write();
    visits.Written();
}

int TCommandServer::AddURLToLog(const std::string& Site, const std::string& Category) {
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
        WriteVisit([&] {
            TDateTime now = Now();
            recordNumber = AppendVisit(block, *dm.tblSiteLog, Site, Category, now);
            TVisitCommits& visits = dm.VisitCommits();
            int day = DayNumber(now);
            if (!visits.DayRowKnown(block.FUserId, day)) {
                EnsureDayRow(block, *dm.tblNetTime, now);
                visits.KnowDayRow(block.FUserId, day);
            }
        });
    } catch (const std::exception& e) {
        ShowAgentError("AddURLToLog", e.what());
    }
    return recordNumber;
}

void TCommandServer::UpdateURLLog(int RecordNumber, const std::string& Category) {
    if (RecordNumber <= 0)
        return;
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    Reported("UpdateURLLog", 0, [&] {
        WriteVisit([&] { SetVisitCategory(*dm.tblSiteLog, RecordNumber, Category); });
        return 0;
    });
}

void TCommandServer::PostURLToLog(std::int32_t VisitNumber, std::string_view Payload,
                                  const Sender& sender) {
    auto visit = DecodePostedVisit(Payload);
    if (VisitNumber <= 0 || !visit || postedVisits_.size() >= kPostedVisitsHeld)
        return;
    postedVisits_.push_back(PostedVisit{sender, VisitNumber, platform::FromCp1250(visit->Category),
                                        platform::FromCp1250(visit->Address)});
    LogPostedVisits();
}

// Only the outermost call appends: a visit posted while the database is
// awaited (messages are processed meanwhile) waits for those before it.
void TCommandServer::LogPostedVisits() {
    if (loggingPostedVisits_)
        return;
    loggingPostedVisits_ = true;
    struct Done {
        bool& logging;
        ~Done() { logging = false; }
    } done{loggingPostedVisits_};
    while (!postedVisits_.empty()) {
        PostedVisit visit = std::move(postedVisits_.front());
        postedVisits_.pop_front();
        platform::ipc::SenderScope senderScope(visit.sender);
        int recordNumber = AddURLToLog(visit.address, visit.category);
        auto waiting =
            visitOwners_.Posted(visit.sender.uid, visit.sender.pid, visit.number, recordNumber);
        if (waiting && recordNumber > 0)
            UpdateURLLog(recordNumber, *waiting);
    }
}

void TCommandServer::UpdatePostedURLLog(std::int32_t VisitNumber, const std::string& Category,
                                        const Sender& sender) {
    auto recordNumber = visitOwners_.RowOfVisit(sender.uid, sender.pid, VisitNumber, Category);
    if (recordNumber)
        UpdateURLLog(*recordNumber, Category);
}

// A lookup that failed answers "not listed" with a new verdict generation:
// no filter keeps that answer.
int TCommandServer::CanOpenURL(const std::string& Address, std::string& Category) {
    WaitDatabaseOpen();
    std::lock_guard lock(dm.DatabaseLock);
    Category.clear();
    try {
        return LookUpUrl(Address, Category);
    } catch (const std::exception& e) {
        Category.clear();
        dm.VerdictGeneration.Bump();
        ShowAgentError("CanOpenURL", e.what());
        return urlNotListed;
    }
}

int TCommandServer::LookUpUrl(const std::string& Address, std::string& Category) {
    int userId = Shared()->FUserId;
    TUrlVerdicts::ListsState lists = TUrlVerdicts::ListsOf(dm.dbVigilor());
    dm.VerdictGeneration.Notice(lists);
    const std::int32_t generation = dm.VerdictGeneration.Value();
    TUrlVerdicts::Verdict verdict;
    if (const TUrlVerdicts::Verdict* kept = verdicts_.Find(userId, Address, lists)) {
        verdict = *kept;
    } else {
        verdict = ReadVerdict(Address);
        verdicts_.Keep(userId, Address, verdict, lists);
    }
    dm.VerdictGeneration.PublishVerdict(generation, userId, Address, verdict);
    Category = verdict.Category;
    return verdict.Answer;
}

TUrlVerdicts::Verdict TCommandServer::ReadVerdict(const std::string& Address) {
    platform::db::ReadBatch snapshot(dm.dbVigilor()); // one read lock for every lookup
    TUrlVerdicts::Verdict verdict{urlNotListed, {}};
    verdict.Answer = GetUrlInfo(*dm.tblUserUrl, Address, verdict.Category);
    if (verdict.Answer == urlNotListed)
        verdict.Answer = GetUrlInfo(*dm.tblUrl, Address, verdict.Category);
    return verdict;
}

// Published under the generation of the tables' state read before the
// words: a commit meanwhile moves the generation on past it.
void TCommandServer::ExportCompiledWordList() {
    dm.VerdictGeneration.Notice(TUrlVerdicts::ListsOf(dm.dbVigilor()));
    const std::int32_t generation = dm.VerdictGeneration.Value();
    std::optional<platform::FileIdentity> compiled =
        dm.WordListExport.ExportCompiled(dm.dbVigilor(), *dm.tblWord, WordListKey(),
                                         dm.ExeDir + kWordListFolder + kCompiledWordListFileName);
    if (compiled)
        dm.VerdictGeneration.PublishWordList(generation, *compiled);
}

void TCommandServer::PrepareUpdateSend() {
    Shared()->FParam1.Set(agent::PrepareUpdateSend(MakeUpdateHost()));
}

// A difference file may change the words through the agent's own
// connection, which the export's check of other programs' commits misses:
// the kept list goes when the installation ends, also by an exception.
bool TCommandServer::InstallUpdates(bool OnlyRecordFailure) {
    struct ForgetWordList {
        TWordListExport& list;
        ~ForgetWordList() { list.Forget(); }
    } forget{dm.WordListExport};
    return installer_.InstallUpdates(ModalWindow, OnlyRecordFailure);
}

void TCommandServer::MarkUserUrlSent() {
    agent::MarkUserUrlSent(MakeUpdateHost());
}

} // namespace agent

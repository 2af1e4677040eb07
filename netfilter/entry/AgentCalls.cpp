#include "netfilter/entry/AgentCalls.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/PostedVisit.h"
#include "netfilter/entry/KeptVerdicts.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/wordsearch/FlatImage.h"
#include "platform/ipc/ForkGeneration.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/sysroot/AsciiText.h"
#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/MachineTimeZone.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

namespace netfilter {

namespace {
constexpr std::uint32_t kTickInterval = 60000;
constexpr std::chrono::seconds kAgentMutexWait{5};
constexpr std::size_t kParamLimit = 255;
// A word list is a few megabytes at most; anything far larger is no word list.
constexpr std::size_t kWordFileLimit = 64u << 20;
// Its compiled form is a few times larger.
constexpr std::size_t kCompiledWordListLimit = 256u << 20;

thread_local std::string tAgentCategory;

std::string ReadWordFile(const std::string& fileName) {
    platform::Descriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) {
        throw std::runtime_error("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    }
    if (static_cast<std::uint64_t>(status.st_size) > kWordFileLimit) {
        throw std::runtime_error("File \"" + fileName + "\" is too large for a word list.");
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    if (!platform::ReadFully(file.Get(), text.data(), text.size())) {
        throw std::runtime_error("Cannot read file \"" + fileName + "\".");
    }
    if (text.find('\0') != std::string::npos) {
        throw std::runtime_error("File \"" + fileName + "\" is damaged (not a text file).");
    }
    return text;
}

// Command 1 was answered: take the exported lines, then remove the file.
void TakeWordFile() {
    std::string fileName = Lib().DataFolder + "words.tmp";
    try {
        Lib().WordFileLines = ReadWordFile(fileName);
    } catch (const std::exception& e) {
        Lib().FilterErrorFlag = true;
        SetLastErrorText(e.what());
        ShowCriticalError("LoadWords", e.what());
    }
    std::remove(fileName.c_str());
}

// Command 1 was answered with the compiled list, not with "words.tmp".
bool CompiledListAnswer(std::int32_t value, std::int32_t result) {
    return value == foundation::kCompiledWordListRequest &&
           result == foundation::kCompiledWordListReady;
}

enum class CompiledWords { Used, WordFileTaken, Refused };

std::shared_ptr<const ImageBytes> MapCompiledWords() {
    std::string error;
    return MapImageFile(Lib().DataFolder + foundation::kCompiledWordListFileName,
                        kCompiledWordListLimit, error);
}

// The compiled list the agent published as current under the generation
// the block shows, unless the file is another by now; null without one.
std::shared_ptr<const ImageBytes> PublishedCompiledWords() {
    std::optional<platform::FileIdentity> current =
        KeptVerdicts::OfProcess().PublishedWordList(foundation::VerdictGeneration(SharedView()));
    if (!current) {
        return nullptr;
    }
    auto image = MapCompiledWords();
    return image && image->File() == current ? image : nullptr;
}

// Searches the compiled list in place: the one published as current, else
// the one the agent makes current when asked. WordFileTaken: the agent wrote
// "words.tmp" instead, which is now in WordFileLines. Refused: the list is
// no intact compiled list. A failed request counts as used: the lists stay
// empty, as after a failed export.
CompiledWords UseCompiledWords(FilterLists& lists) {
    auto image = PublishedCompiledWords();
    if (!image) {
        std::int32_t result =
            AskAgent(foundation::acExportWordList, {}, {}, foundation::kCompiledWordListRequest);
        if (result == -1) {
            return CompiledWords::Used;
        }
        if (!CompiledListAnswer(foundation::kCompiledWordListRequest, result)) {
            return CompiledWords::WordFileTaken;
        }
        image = MapCompiledWords();
    }
    return lists.UseCompiled(std::move(image), SharedView().FContentRestr.Get())
               ? CompiledWords::Used
               : CompiledWords::Refused;
}

// In the machine's zone: the child's program chooses its own TZ.
int CurrentHour() {
    return platform::MachineLocalTime(std::time(nullptr)).tm_hour;
}

// Signed 32-bit sum that wraps as the agent's own arithmetic does.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// After a wait that ran out, the process only tries the mutex until it gets
// it again: a holder that never lets go costs one bound, not one per request.
std::atomic<bool> gAgentMutexStuck{false};

bool TakeAgentMutex(std::unique_lock<platform::ipc::NamedMutex>& guard) {
    bool taken = gAgentMutexStuck.load() ? guard.try_lock() : guard.try_lock_for(kAgentMutexWait);
    gAgentMutexStuck.store(!taken);
    return taken;
}

// A failed request resets the block for every program and has the agent log
// a user in again (command 11, without the mutex).
// The word list at hand may not fit the user logged in anew: a request is
// blocked until the list is had again.
void FailRequest() {
    ++Lib().FailedRequests;
    foundation::ResetSharedBlock();
    foundation::PostAgentCommand(0, true);
}

void AgentMutexTimedOut(const char* where) {
    ShowCriticalError(where, std::string("The mutex \"") + kAgentMutexName +
                                 "\" was not released within " +
                                 std::to_string(kAgentMutexWait.count()) + " s.");
    FailRequest();
}

// Command 5 has the agent reload its database and is never answered: that
// missing answer is no failed request. The reset and the re-login with id 0
// that follow it bring the reloaded profile into the block. The re-login is
// sent, not posted, so that the request that met the new stamp is judged on
// that profile; a re-login that fails leaves nobody logged in, which the
// user check then meets.
void ReloadProfile() {
    std::unique_lock guard(AgentMutex(), std::defer_lock);
    if (!TakeAgentMutex(guard)) {
        AgentMutexTimedOut("ReloadProfile");
        return;
    }
    foundation::SharedBlock* block = SharedBlockView();
    if (!block) {
        throw std::runtime_error("The shared block is not open.");
    }
    block->FParam1.Set("");
    block->FParam2.Set("");
    block->FParam = 0;
    foundation::SendAgentCommand(foundation::acReloadDatabase, 0);
    foundation::ResetSharedBlock();
    foundation::SendAgentCommand(foundation::acSetUser, 0);
}

// Steps 1 and 2 of the user check: nobody logged in has the agent log a
// user in; false when still nobody is.
bool UserLoggedIn() {
    if (SharedView().FUserId == -1) {
        AskAgent(foundation::acLoginUser, {}, {}, 0);
    }
    return SharedView().FUserId != -1;
}

void RebuildListsForUser() {
    std::uint32_t failedBefore = Lib().FailedRequests.load();
    auto lists = std::make_shared<FilterLists>();
    if (!LoadWords(*lists)) {
        ++Lib().FailedRequests;
    }
    const foundation::SharedBlock& block = SharedView();
    lists->SetBlockedExtensions(block.FExeBlocking, block.FDocBlocking);
    ReplaceLists(std::move(lists));
    Lib().TimeWasExceeded = TimeExceeded();
    Lib().LastUserId = SharedView().FUserId;
    // A failure meanwhile, on any thread, leaves the list missing.
    Lib().FailedRequestsAtList = failedBefore;
}
} // namespace

std::int32_t AskAgent(std::uint8_t command, const std::string& text1, const std::string& text2,
                      std::int32_t value) {
    // Every command takes the mutex, the time tick too: the channel may close
    // and reopen its view of the block while it looks for the agent, which no
    // other thread of the process may meet halfway. Any program of the
    // session can hold the mutex, so the wait is bounded: past it the request
    // fails as one the agent does not answer, and is blocked.
    std::unique_lock guard(AgentMutex(), std::defer_lock);
    if (!TakeAgentMutex(guard)) {
        AgentMutexTimedOut("AskAgent");
        return -1;
    }
    foundation::SharedBlock* block = SharedBlockView();
    if (!block) {
        throw std::runtime_error("The shared block is not open.");
    }
    block->FParam1.Set(std::string_view(text1).substr(0, kParamLimit));
    block->FParam2.Set(std::string_view(text2).substr(0, kParamLimit));
    block->FParam = value;
    if (!foundation::SendAgentCommand(command, 0)) {
        FailRequest();
        return -1;
    }
    // The channel's view may have been mapped anew while the agent was looked for.
    block = SharedBlockView();
    std::int32_t result = block->FResult;
    if (command == foundation::acExportWordList && !CompiledListAnswer(value, result)) {
        TakeWordFile();
    } else if (command == foundation::acCanOpenURL) {
        tAgentCategory = block->FParam2.Get();
    }
    return result;
}

namespace {
// The fork generation in the high half, the last visit number in the low.
std::atomic<std::uint64_t> gVisitCount{0};

std::int32_t NextVisitNumber() {
    std::uint64_t generation = platform::ipc::detail::ForkGeneration();
    std::uint64_t seen = gVisitCount.load();
    for (;;) {
        std::uint32_t last = (seen >> 32) == generation ? static_cast<std::uint32_t>(seen) : 0;
        std::uint32_t next = last >= static_cast<std::uint32_t>(INT32_MAX) ? 1 : last + 1;
        if (gVisitCount.compare_exchange_weak(seen, generation << 32 | next)) {
            return static_cast<std::int32_t>(next);
        }
    }
}
} // namespace

std::int32_t PostVisit(const std::string& fullAddress, const std::string& category) {
    const foundation::SharedBlock* block = SharedBlockView();
    if (!block || block->FAgentWnd == 0) {
        return 0;
    }
    std::int32_t visit = NextVisitNumber();
    bool posted = platform::ipc::PostBatchedMessage(
        block->FAgentWnd, foundation::WM_FONTCHANGE,
        foundation::MAKELONG(foundation::AgentRequest, foundation::acPostURLToLog), visit,
        foundation::EncodePostedVisit(category, fullAddress));
    return posted ? visit : 0;
}

// What the block shows is read before the request, so a change while the
// agent answers drops that answer at the next request.
std::int32_t AskCanOpenURL(const std::string& address) {
    KeptVerdicts& kept = KeptVerdicts::OfProcess();
    const KeptVerdicts::Judged judged = KeptVerdicts::Of(SharedView());
    if (auto verdict = kept.Find(address, judged)) {
        tAgentCategory = std::move(verdict->category);
        return verdict->answer;
    }
    std::int32_t result = AskAgent(foundation::acCanOpenURL, address, {}, 0);
    kept.Keep(address, {result, tAgentCategory}, judged);
    return result;
}

const std::string& AgentCategory() {
    return tAgentCategory;
}

bool LoadWords(FilterLists& lists) {
    Library& lib = Lib();
    CompiledWords compiled = CompiledWords::WordFileTaken;
    std::uint32_t failedBefore = lib.FailedRequests.load();
    bool whole = false;
    try {
        compiled = UseCompiledWords(lists);
        if (compiled == CompiledWords::Refused) {
            AskAgent(foundation::acExportWordList, {}, {}, 0);
        }
        if (compiled != CompiledWords::Used) {
            lists.AddWordFileText(lib.WordFileLines, lib.WordListKey,
                                  SharedView().FContentRestr.Get());
        }
        whole = !lib.FilterErrorFlag && lib.FailedRequests.load() == failedBefore;
    } catch (const std::exception& e) {
        ShowCriticalError("LoadWords", e.what());
    }
    lib.WordFileLines = std::string();
    if (compiled != CompiledWords::Used) {
        lists.Compile();
    }
    return whole;
}

bool CheckUser() {
    Library& lib = Lib();
    if (!UserLoggedIn()) {
        return false;
    }
    // A changed setting: the lists are built anew from the reloaded profile.
    bool reloaded = false;
    if (lib.LastSettingsStamp != SharedView().FSettingsStamp) {
        std::lock_guard guard(lib.ListLock);
        if (lib.LastSettingsStamp != SharedView().FSettingsStamp) {
            ReloadProfile();
            reloaded = true;
        }
        lib.LastSettingsStamp = SharedView().FSettingsStamp;
        if (!UserLoggedIn()) {
            return false;
        }
    }
    if (reloaded || SharedView().FUserId != lib.LastUserId || WordListMissing()) {
        std::lock_guard guard(lib.ListLock);
        try {
            RebuildListsForUser();
        } catch (const std::exception& e) {
            ShowCriticalError("CheckUser", e.what());
        }
    }
    return true;
}

bool TimeExceededAt(const foundation::SharedBlock& block, int hour) {
    if (!block.FTimeRestrictions) {
        return false;
    }
    bool kept = block.FDayMinutes < block.FDayTime &&
                WrappingAdd(block.FWeekMinutes, block.FDayMinutes) < block.FWeekTime &&
                hour >= block.FTimeBegin && hour < block.FTimeEnd;
    return !kept;
}

// The hour needs the time zone file: it is read only when hours restrict.
bool TimeExceeded() {
    const foundation::SharedBlock& block = SharedView();
    return block.FTimeRestrictions && TimeExceededAt(block, CurrentHour());
}

void TimeTick() {
    const foundation::SharedBlock& block = SharedView();
    Library& lib = Lib();
    if (block.FUserId == -1 || block.FIsParent || lib.TimeWasExceeded) {
        return;
    }
    std::uint32_t now = platform::GetTickCount();
    std::uint32_t last = lib.LastTickTime;
    // One thread of the process sends the tick that is due.
    if (now - last > kTickInterval && lib.LastTickTime.compare_exchange_strong(last, now)) {
        AskAgent(foundation::acUpdateUserTime, {}, {}, 0);
    }
}

} // namespace netfilter

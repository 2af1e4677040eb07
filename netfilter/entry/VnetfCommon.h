#pragma once

#include "foundation/core/AgentMutexName.h"
#include "foundation/core/SharedBlock.h"
#include "netfilter/http/BlockPages.h"
#include "netfilter/wordsearch/FilterLists.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ipc {
class NamedMutex;
}

// What the filter keeps once per process: paths, settings, page templates,
// the current lists and the flags that span sockets.
namespace netfilter {

using foundation::kAgentMutexName;

struct Library {
    // Set by unit start-up, read-only afterwards.
    std::string HostModulePath; // lower-cased full path of the host program
    std::string InstallFolder;  // with its trailing separator
    std::string DataFolder;     // InstallFolder + "Data/"

    // Set at attach, read-only afterwards.
    std::string WordListKey;
    std::vector<std::string> PassThroughDomains; // lower case
    std::array<std::string, kBlockPageCount + 1> BlockPageTemplates;

    std::atomic<bool> FilterErrorFlag{false};
    // The page of every request where no agent can run for the session
    // (bpNoAgent, bpOutsideDesktop); 0 where one can.
    std::atomic<std::int32_t> NoAgentPage{0};
    std::atomic<bool> TimeWasExceeded{false};
    std::atomic<std::uint32_t> LastTickTime{0};
    std::atomic<std::int32_t> LastUserId{0};
    std::atomic<std::int32_t> LastSettingsStamp{0};
    // Agent requests that failed (bumped too when a list came in part), and
    // their count when the current word list was had whole: the list is
    // missing while the two differ.
    std::atomic<std::uint32_t> FailedRequests{1};
    std::atomic<std::uint32_t> FailedRequestsAtList{0};

    // Serialises the rebuild of the lists and the settings-change exchange.
    std::recursive_mutex ListLock;
    // The raw lines of "words.tmp", the file's text as read, while they are
    // decoded (under ListLock).
    std::string WordFileLines;

    std::mutex stateLock; // guards the members below
    std::string LastErrorText;
    std::shared_ptr<const FilterLists> Lists;
    std::unique_ptr<platform::ipc::NamedMutex> AgentMutex;
    int AgentMutexPid = 0;
};

// The process's library data; never destroyed, so threads still inside an
// export while the process ends find it intact.
Library& Lib();

// Unit start-up: host path and the install and data folders.
void InitializeCommon();

std::string LastErrorText();
void SetLastErrorText(const std::string& text);

// The lists of the current user (the marker word only before the first build).
std::shared_ptr<const FilterLists> CurrentLists();
void ReplaceLists(std::shared_ptr<const FilterLists> lists);
// No word list fit to scan with is at hand: none was had whole yet, or an
// agent request failed since (a failure has the agent log a user in anew).
bool WordListMissing();

// The named mutex of the agent requests, opened anew in a forked child (a
// lock file description shared with the parent would not exclude it).
platform::ipc::NamedMutex& AgentMutex();
void OpenAgentMutex();
void CloseAgentMutex();

// The filter's own view of the shared block, mapped at attach beside the
// channel's view and kept until detach. The channel closes and reopens its
// view when it starts the agent; threads of the host reading the block
// meanwhile must not lose the memory under them, and while this view holds
// the block the reopened one is the same block.
void OpenStableView();
void CloseStableView();

// The block through the filter's view (the channel's view when the filter
// has none, as in tests that set the block up themselves); null when neither
// is mapped.
foundation::SharedBlock* SharedBlockView();
// The same, or while nothing is mapped a block with the reset values (nobody
// logged in), so a library whose attach failed still decides safely.
const foundation::SharedBlock& SharedView();

// The library's one way of reporting a caught exception.
void ShowCriticalError(std::string_view routine, std::string_view message);

} // namespace netfilter

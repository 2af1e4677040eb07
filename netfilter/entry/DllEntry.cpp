#include "netfilter/entry/DllEntry.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "netfilter/entry/AgentCalls.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/wordsearch/AnsiText.h"
#include "platform/process/Process.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/SessionUser.h"
#include "platform/sysroot/SystemRoot.h"
#include "platform/sysroot/UserNamespace.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace netfilter {

namespace {
constexpr std::size_t kWordListKeyLength = 12;

std::string Required(const std::string& name, const std::optional<std::string>& value) {
    if (!value) {
        throw std::runtime_error("The installation setting \"" + name + "\" is missing.");
    }
    return *value;
}

bool HasValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

std::vector<std::string> SplitDomains(const std::string& text) {
    std::vector<std::string> domains;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = std::min(text.find(',', start), text.size());
        std::string domain = AnsiLowerCase(text.substr(start, comma - start));
        domain.erase(0, domain.find_first_not_of(' '));
        domain.erase(domain.find_last_not_of(' ') + 1);
        if (!domain.empty()) {
            domains.push_back(domain);
        }
        start = comma + 1;
    }
    return domains;
}

void ReadSettings(Library& lib) {
    const std::vector<std::string> names{"WordListKey", "PassThroughDomains"};
    std::vector<std::optional<std::string>> values = platform::ReadInstallSettings(names);
    lib.WordListKey = Required(names[0], values[0]);
    if (lib.WordListKey.size() != kWordListKeyLength) {
        throw std::runtime_error("The installation setting \"WordListKey\" is not 12 characters "
                                 "long.");
    }
    lib.PassThroughDomains = SplitDomains(Required(names[1], values[1]));
}

// A fresh load: nothing known about users, lists or time yet.
void ResetLibrary(Library& lib) {
    lib.FilterErrorFlag = false;
    lib.NoAgentPage = 0;
    SetLastErrorText({});
    lib.BlockPageTemplates[bpError] = BuiltInErrorPage();
    lib.LastUserId = 0;
    lib.LastSettingsStamp = 0;
    ++lib.FailedRequests; // no word list yet
    ReplaceLists(std::make_shared<const FilterLists>());
}

void Fail(const std::string& message) {
    Lib().FilterErrorFlag = true;
    SetLastErrorText(message);
    ShowCriticalError("DLLEntry", message);
}

void LoadPageTemplates(Library& lib) {
    for (int page = bpBlocked; page <= kBlockPageCount; ++page) {
        if (*PageFileName(page)) {
            lib.BlockPageTemplates[page] = LoadPageFile(lib.DataFolder + PageFileName(page));
        }
    }
}

// The agent runs as root and makes the session's folders as it starts; a
// program finds none in a session that never had an agent: one that was
// open before the installation, or none at all (cron, ssh, a service). Root
// would make the folders, so its programs never end up here.
std::int32_t NoAgentPage() {
    if (platform::SessionRuntimeDirReady()) {
        return 0;
    }
    const bool desktop = platform::OwnSession(platform::MachineUid(::getuid())).IsLogin() &&
                         (HasValue("DISPLAY") || HasValue("WAYLAND_DISPLAY"));
    return desktop ? bpNoAgent : bpOutsideDesktop;
}

void Attach() {
    Library& lib = Lib();
    try {
        ResetLibrary(lib);
        LoadPageTemplates(lib);
        // Nothing to wait for and nobody to start: every request is refused
        // with the page that says why.
        if (std::int32_t page = NoAgentPage()) {
            lib.NoAgentPage = page;
            lib.FilterErrorFlag = true;
            return;
        }
        foundation::OpenSharedBlock();
        OpenStableView();
        OpenAgentMutex();
        if (!SharedBlockView()->FFilterLoaded) {
            SharedBlockView()->FFilterLoaded = true;
        }
        ReadSettings(lib);
        lib.LastTickTime = platform::GetTickCount();
        lib.TimeWasExceeded = false;
        foundation::EnsureAgentRunning(true);
        if (SharedView().FUserId == -1) {
            AskAgent(foundation::acLoginUser, {}, {}, 0);
        }
    } catch (const std::exception& e) {
        Fail(e.what());
    } catch (...) {
        Fail("Unknown exception.");
    }
}

LoadWork gLoadWork = nullptr;

void Detach() {
    foundation::CloseSharedBlock();
    CloseStableView();
    CloseAgentMutex();
}
} // namespace

void InstallLoadWork(LoadWork work) {
    gLoadWork = work;
}

void RunLoadWork() {
    if (gLoadWork) {
        gLoadWork();
    }
}

void DLLEntry(int reason) {
    if (reason == DLL_PROCESS_ATTACH) {
        Attach();
    } else if (reason == DLL_PROCESS_DETACH) {
        Detach();
    }
}

} // namespace netfilter

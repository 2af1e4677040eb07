#include "foundation/core/AgentChannel.h"

#include "foundation/core/InstallPath.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"

#include <chrono>
#include <thread>

namespace foundation {
namespace {

constexpr std::uint32_t kPollLimitMs = 3500;
constexpr auto kPollInterval = std::chrono::milliseconds(200);

WindowHandle AgentWnd() {
    return Shared() ? Shared()->FAgentWnd : 0;
}

std::string AgentProgram() {
    return InstallDir() + ProgramTable[1];
}

bool StartAgent(bool Start) {
    std::vector<std::string> args;
    if (!Start)
        args.push_back("-noshowlfrm");
    platform::ipc::InstallInputIdleProbe();
    // The filter starts the agent from inside a child's program: the agent must
    // not run with the socket provider preloaded.
    return platform::StartProgram(AgentProgram(), args, {}, true, {"LD_PRELOAD"}).has_value();
}

// Pings the agent with command 0 until it answers or the time is up; the
// handle is taken once, so a missing window waits the whole time.
void PollAgent() {
    WindowHandle wnd = AgentWnd();
    if (wnd == 0)
        wnd = platform::ipc::FindWindow(kAgentWindowClass, kAgentWindowCaption);
    std::uint32_t started = platform::GetTickCount();
    while (true) {
        if (wnd != 0 &&
            platform::ipc::SendMessage(wnd, WM_FONTCHANGE, MAKELONG(AgentRequest, acHandshake),
                                       0) == AgentReplyHandled)
            return;
        if (platform::GetTickCount() - started > kPollLimitMs)
            return;
        std::this_thread::sleep_for(kPollInterval);
    }
}

void ShowAgentStartFailure() {
    platform::MessageBox("Nie można uruchomić programu\r\n" + AgentProgram() + "\r" + "\n" +
                             "Proszę ponownie zainstalować Vigilora !",
                         "Vigilor - Błąd krytyczny", platform::MB_SERVICE_NOTIFICATION);
}

} // namespace

bool EnsureAgentRunning(bool Start) {
    WindowHandle wnd = AgentWnd();
    if (wnd != 0 && platform::ipc::GetWindowText(wnd) == kAgentWindowCaption)
        return true;
    CloseSharedBlock();
    OpenSharedBlock();
    bool created = StartAgent(Start);
    PollAgent();
    if (!created)
        ShowAgentStartFailure();
    return created;
}

bool SendAgentCommand(std::uint8_t Command, std::int32_t LParam) {
    if (!EnsureAgentRunning(true))
        return false;
    return platform::ipc::SendMessage(AgentWnd(), WM_FONTCHANGE, MAKELONG(AgentRequest, Command),
                                      LParam) == AgentReplyHandled;
}

void PostAgentCommand(std::int32_t LParam, bool Start) {
    if (EnsureAgentRunning(Start))
        platform::ipc::PostMessage(AgentWnd(), WM_FONTCHANGE, MAKELONG(AgentRequest, acSetUser),
                                   LParam);
}

} // namespace foundation

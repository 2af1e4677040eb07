// Stands in for the tray agent: "vigilortray" of a test installation. Logs
// its start and every request to $VIGILOR_TEST_AGENT_LOG. With
// $VIGILOR_TEST_AGENT_MODE=silent it ends at once without a window; with
// "mute" it registers its window but answers nothing (each ping is logged
// with the tick it arrived at); otherwise it registers "TfrmMain"/"VigilorTray", publishes its
// window in the shared block and answers like the agent: 7427 with the sender's uid in FResult, no
// answer to commands 5, 17 and 20..127.
#include "foundation/core/AgentChannel.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void Log(const std::string& line) {
    const char* path = std::getenv("VIGILOR_TEST_AGENT_LOG");
    if (!path)
        return;
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

bool Answers(int command) {
    return command != foundation::acReloadDatabase && command != foundation::kUnassignedCommand &&
           command <= foundation::kHighestCommand;
}

std::int32_t HandleMessage(platform::ipc::HWND hwnd, std::uint32_t msg, std::uint32_t wParam,
                           std::int32_t lParam) {
    using namespace foundation;
    if (msg != WM_FONTCHANGE)
        return 0;
    if (const char* mode = std::getenv("VIGILOR_TEST_AGENT_MODE");
        mode && std::string(mode) == "mute") {
        Log("ping tick=" + std::to_string(platform::GetTickCount()));
        return 0;
    }
    Shared()->FResult = 0;
    if (LOWORD(wParam) != AgentRequest)
        return 0;
    int command = HIWORD(wParam) & kCommandMask;
    platform::ipc::MessageSender sender = platform::ipc::CurrentSender();
    Log("cmd=" + std::to_string(command) + " lparam=" + std::to_string(lParam) +
        " uid=" + std::to_string(sender.uid));
    if (command == acHandshake)
        Shared()->FAgentWnd = hwnd;
    if (!Answers(command))
        return 0;
    Shared()->FResult = static_cast<std::int32_t>(sender.uid);
    return AgentReplyHandled;
}

} // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += (i > 1 ? " " : "") + std::string(argv[i]);
    Log("start pid=" + std::to_string(::getpid()) + " args=[" + args + "]");
    const char* mode = std::getenv("VIGILOR_TEST_AGENT_MODE");
    if (mode && std::string(mode) == "silent")
        return 0;
    foundation::OpenSharedBlock();
    platform::ipc::HWND wnd = platform::ipc::CreateWindow(
        foundation::kAgentWindowClass, foundation::kAgentWindowCaption, 0, HandleMessage);
    foundation::Shared()->FAgentWnd = wnd;
    Log("window=" + std::to_string(wnd));
    return platform::ipc::RunMessageLoop();
}

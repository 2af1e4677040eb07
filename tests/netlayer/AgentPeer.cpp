// netlayer-agent-peer: an agent window for the provider's tests. It
// registers the agent's window on the real channel and answers every request
// as handled, but never logs anybody in, so the filter blocks every page
// request of a preloaded program with the login page. Prints "ready" once the
// window is registered; ends when its standard input closes.

#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "platform/ipc/WindowMessages.h"

#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>

int main() {
    foundation::OpenSharedBlock();
    platform::ipc::HWND window = platform::ipc::CreateWindow(
        foundation::kAgentWindowClass, foundation::kAgentWindowCaption, 0,
        [](platform::ipc::HWND self, std::uint32_t msg, std::uint32_t wParam, std::int32_t) {
            if (msg != foundation::WM_FONTCHANGE ||
                foundation::LOWORD(wParam) != foundation::AgentRequest)
                return 0;
            if (foundation::HIWORD(wParam) == foundation::acHandshake)
                foundation::Shared()->FAgentWnd = self;
            return foundation::AgentReplyHandled;
        });
    if (window == 0)
        return 1;
    foundation::Shared()->FAgentWnd = window;
    std::thread watcher([] {
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
        platform::ipc::PostQuitMessage(0);
    });
    std::puts("ready");
    std::fflush(stdout);
    int code = platform::ipc::RunMessageLoop();
    watcher.join();
    foundation::CloseSharedBlock();
    return code;
}

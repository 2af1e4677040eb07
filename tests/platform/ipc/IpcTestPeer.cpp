// A separate process with windows for the window-message tests.
//   ipc_test_peer serve <class> <caption> [<child class> <child caption>]
//       registers the windows, prints "ready <hwnd> <child hwnd or 0>" and
//       serves until kQuit; every action is reported as a line on stdout.
//   ipc_test_peer send <hwnd> <msg> <wParam> <lParam>
//       sends one message and prints the result.
#include "platform/ipc/WindowMessages.h"
#include "tests/platform/ipc/PeerProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <string>

namespace ipc = platform::ipc;
using namespace ipc_test;

namespace {

// Kept at file scope so Handle can reach the child window when kDestroyChild arrives.
ipc::HWND mainWindow = 0;
ipc::HWND childWindow = 0;
// Set by kRelease while it is being handled inside the ProcessMessages call of the
// kWaitWithMessages loop.
bool released = false;

void Say(const std::string& line) {
    std::cout << line << std::endl; // flushed: the test reads it at once
}

// Blocks, with no timeout, until a message is waiting on the message fd, without taking it.
void WaitUntilPending() {
    pollfd fd{ipc::MessageFd(), POLLIN, 0};
    ::poll(&fd, 1, -1);
}

// Both windows share this handler, and its return value becomes the result that the sender
// receives.
std::int32_t Handle(ipc::HWND hwnd, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
    switch (msg) {
    case kEcho:
        // For example, wParam 2 and lParam 3 return 5.
        return static_cast<std::int32_t>(wParam) + lParam;
    case kSenderUid:
        return static_cast<std::int32_t>(ipc::CurrentSender().uid);
    case kSenderPid:
        return ipc::CurrentSender().pid;
    case kRecord:
        Say("record " + std::to_string(wParam));
        return 1;
    case kRecordPayload:
        Say("payload " + std::to_string(wParam) + " " + std::to_string(ipc::CurrentSender().uid) +
            " " + std::string(ipc::CurrentPayload()));
        return 1;
    case kSendBack:
        // Sends kBounce to the window named in lParam, with this window as its lParam, and adds 1
        // to the reply. A reply of 7 returns 8.
        return ipc::SendMessage(static_cast<ipc::HWND>(lParam), kBounce, wParam,
                                static_cast<std::int32_t>(hwnd)) +
               1;
    case kHoldUntilNext:
        Say("enter " + std::to_string(wParam));
        // The handler stays inside until another message is waiting, so the test can see that
        // message being held back until "leave".
        WaitUntilPending();
        Say("leave " + std::to_string(wParam));
        return 1;
    case kGate: {
        std::string line;
        // Blocks on one line from stdin, so the test decides when this handler returns.
        std::getline(std::cin, line);
        Say("gate " + std::to_string(wParam));
        return 1;
    }
    case kSetText:
        return ipc::SetWindowText(hwnd, "Renamed " + std::to_string(wParam));
    case kDestroyChild:
        return ipc::DestroyWindow(childWindow);
    case kQuit:
        // wParam goes to PostQuitMessage. Serve returns whatever RunMessageLoop gives back as the
        // exit status.
        ipc::PostQuitMessage(static_cast<int>(wParam));
        return 1;
    case kWaitWithMessages:
        Say("waiting");
        released = false;
        // Other messages, kRelease among them, are handled inside this call until kRelease sets
        // released.
        while (!released) {
            WaitUntilPending();
            ipc::ProcessMessages();
        }
        Say("released");
        return 1;
    case kRelease:
        released = true;
        Say("release");
        return 1;
    default:
        Say("other " + std::to_string(msg) + " " + std::to_string(wParam) + " " +
            std::to_string(lParam));
        // Unknown messages are echoed to stdout and answered with kOtherResult.
        return kOtherResult;
    }
}

int Serve(int argc, char** argv) {
    mainWindow = ipc::CreateWindow(argv[2], argv[3], 0, Handle);
    // A child window, with mainWindow as its parent, is made only when both its class and its
    // caption were given.
    if (argc >= 6)
        childWindow = ipc::CreateWindow(argv[4], argv[5], mainWindow, Handle);
    if (mainWindow == 0 || (argc >= 6 && childWindow == 0))
        return 2;
    // The "ready" line holds both handles, with 0 standing for no child window.
    Say("ready " + std::to_string(mainWindow) + " " + std::to_string(childWindow));
    return ipc::RunMessageLoop();
}

int Send(char** argv) {
    // strtoll reads base 10, and text that is not a number reads as 0.
    auto number = [](const char* text) { return std::strtoll(text, nullptr, 10); };
    std::int32_t result = ipc::SendMessage(
        static_cast<ipc::HWND>(number(argv[2])), static_cast<std::uint32_t>(number(argv[3])),
        static_cast<std::uint32_t>(number(argv[4])), static_cast<std::int32_t>(number(argv[5])));
    Say("result " + std::to_string(result));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc >= 4)
        return Serve(argc, argv);
    if (mode == "send" && argc == 6)
        return Send(argv);
    std::fprintf(stderr, "usage: ipc_test_peer serve <class> <caption> [<class> <caption>] | "
                         "send <hwnd> <msg> <wParam> <lParam>\n");
    // The usage error exits with 64.
    return 64;
}

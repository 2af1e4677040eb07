// Stands in for the updater's window: records every message it is sent as a
// line "wParam lParam" in the file named by argv[1] and prints its handle.
#include "platform/ipc/WindowMessages.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::string logFile = argv[1];
    auto hwnd = platform::ipc::CreateWindow(
        "TfrmUpdate", "Vigilor - aktualizacja", 0,
        [&logFile](platform::ipc::HWND, std::uint32_t, std::uint32_t wParam, std::int32_t lParam) {
            std::ofstream(logFile, std::ios::app) << wParam << ' ' << lParam << '\n';
            return 0;
        });
    if (hwnd == 0)
        return 1;
    std::printf("%u\n", hwnd);
    std::fflush(stdout);
    return platform::ipc::RunMessageLoop();
}

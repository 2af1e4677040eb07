// vigilor-unlock: root's side of a forgotten parent password. The console
// shows the parent an unlock code; root turns it back into the emergency
// password that opens the console once.
//
// Exit codes: 0 printed, 1 failed (message on stderr), 2 wrong command line.
#include "console/core/ParentLogin.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vigilor-unlock <unlock code>\n", stderr);
        return kUsage;
    }
    try {
        std::optional<std::string> password =
            console::EmergencyPasswordOf(argv[1], console::UnlockCodeKey());
        if (!password) {
            std::fputs("vigilor-unlock: not an unlock code\n", stderr);
            return kFailed;
        }
        std::printf("%s\n", password->c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vigilor-unlock: %s\n", error.what());
        return kFailed;
    }
}

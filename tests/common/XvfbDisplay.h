#pragma once

#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace testing_support {

// A real X display of the test's own (Xvfb, run by the test's user, no TCP),
// ended with the object. Display() is ":<n>", empty when Xvfb did not start.
class XvfbDisplay {
public:
    // Tests start their servers in parallel: left to find the first free
    // number each, two servers race for the same one, so each start names a
    // number of its own choosing and a taken one is tried again with another.
    explicit XvfbDisplay(std::string screen = "800x600x24") : screen_(std::move(screen)) {
        std::random_device seed;
        std::uniform_int_distribution<int> number(200, 5199);
        for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt)
            Start(number(seed));
    }
    ~XvfbDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& Display() const { return display_; }

private:
    void Start(int Number) {
        const std::string name = ":" + std::to_string(Number);
        int number[2];
        if (::pipe(number) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(number[0]);
            ::dup2(number[1], STDOUT_FILENO);
            // -noreset: the server keeps its state for the whole test instead
            // of resetting each time its last client, a probe such as xdotool,
            // leaves while the program under test may be connecting.
            ::execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", "1", "-screen", "0",
                     screen_.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(number[1]);
        // Xvfb writes the number and its line break apart: a reader that
        // stopped early would cut the number and end the server.
        std::string text;
        char byte = 0;
        while (pid_ > 0 && text.size() < 16 && ::read(number[0], &byte, 1) == 1 && byte != '\n')
            text += byte;
        ::close(number[0]);
        if (byte == '\n' && !text.empty())
            display_ = ":" + text;
        if (display_.empty() && pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::string screen_;
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace testing_support

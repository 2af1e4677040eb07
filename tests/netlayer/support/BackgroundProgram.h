#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace netlayer_test {

// A program that runs beside a test: its standard input is a pipe the test
// holds (closing it asks the program to end), its standard output is read
// line by line by WaitForLine. The destructor closes the input, waits a
// bounded time, then kills it.
class BackgroundProgram {
public:
    BackgroundProgram(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // True once a line of output contains `text`; false at the end of its
    // output or after timeoutMs.
    bool WaitForLine(const std::string& text, int timeoutMs = 20000);
    // Everything read from its output so far.
    const std::string& Output() const { return output_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int outputFd_ = -1;
    std::string output_;
};

} // namespace netlayer_test

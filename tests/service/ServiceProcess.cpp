#include "tests/service/ServiceProcess.h"

#include "platform/service/ControlProtocol.h"
#include "platform/service/ServiceControl.h"
#include "tests/common/TestSandbox.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace service_test {

namespace svc = platform::service;

ServiceProcess::ServiceProcess(const std::string& logPath) {
    std::string program = testing_support::BuiltBinary("vigilorservice");
    pid_ = ::fork();
    if (pid_ == 0) {
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(log, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    running_ = pid_ > 0 && WaitUntilAnswering();
}

int ServiceProcess::Stop() {
    if (pid_ <= 0)
        return -1;
    if (!svc::SendControlCode(svc::SERVICE_CONTROL_STOP))
        ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ServiceProcess::~ServiceProcess() {
    Stop();
}

} // namespace service_test

#pragma once

#include "tests/platform/service/ServiceClient.h"

#include <string>
#include <sys/types.h>

namespace service_test {

// The service program run in the foreground by a test, its log (stderr)
// going to a file. Stopped with the stop code when it goes out of scope.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::string& logPath);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // True once it answers on its control socket (bounded wait).
    bool Running() const { return running_; }
    // Stops it with the stop code; its exit code.
    int Stop();

private:
    pid_t pid_ = -1;
    bool running_ = false;
};

} // namespace service_test

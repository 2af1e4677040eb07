#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// The service side of the control socket: the framework that takes control
// codes and answers the standard ones itself.
namespace platform::service {

struct ControlRequest {
    std::uint32_t code = 0;
    uid_t uid = 0; // the requesting process, from the socket's peer credentials
    pid_t pid = 0;
};

// Runs for each service-defined code (128 to 255), one request at a time on a
// thread of its own. The requester waits for its answer until the handler
// returns; meanwhile the socket goes on serving the standard codes and
// queueing further requests.
using UserControlHandler = std::function<void(const ControlRequest&)>;

struct DispatcherFailure {
    std::string call; // the system call that failed
    int error = 0;    // its errno
};

// Serves the control socket (ControlSocketPath(), mode 0666) until the
// service is stopped. Connections are read side by side, each with its own
// 2 s time-out for its code, so idle or half-written connections delay no
// one. It stops on SERVICE_CONTROL_STOP from root, SIGTERM or SIGINT.
// Interrogate is answered 0; stop from another user ERROR_ACCESS_DENIED;
// pause and continue ERROR_INVALID_SERVICE_CONTROL; codes outside the
// standard and service-defined ones ERROR_INVALID_PARAMETER; a
// service-defined code 0 after the handler ran. One instance per system
// root: a second one fails at "flock" with EWOULDBLOCK. Returns nullopt after
// a stop, else the call that kept the socket from being served.
std::optional<DispatcherFailure> RunServiceDispatcher(const UserControlHandler& handler);

} // namespace platform::service

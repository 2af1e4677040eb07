#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The client side of the service control manager, in its own vocabulary:
// open the manager, open the service "Vigilor", query it, start it and send it
// a control code. Failures leave a Windows error code for GetLastError().
//
// A service is installed when its unit file exists (UnitFile.h) and running
// when its control socket (<root>/run/vigilor/service.sock) answers. A request
// is one connection: the client writes the control code (uint32,
// little-endian), the service answers with a uint32 status, 0 for done or a
// Windows error code, once it has handled the code.
namespace platform::service {

inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_DISK_FULL = 112;
inline constexpr std::int32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr std::int32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr std::int32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::int32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::int32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr std::int32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr std::int32_t ERROR_SERVICE_EXISTS = 1073;
inline constexpr std::int32_t ERROR_FUNCTION_FAILED = 1627;

inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
// Codes from here to 255 are the service's own.
inline constexpr std::uint32_t SERVICE_USER_DEFINED_CONTROL_FIRST = 128;
inline constexpr std::uint32_t SERVICE_USER_DEFINED_CONTROL_LAST = 255;

enum class ServiceState { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

// The error of the last failed call of this thread.
std::int32_t GetLastError();
void SetLastError(std::int32_t error);
// The Windows error code closest to an errno value.
std::int32_t Win32ErrorFromErrno(int error);
// The system's text of a service error code; nullopt for codes it has none for.
std::optional<std::string> ErrorMessage(std::int32_t code);

std::string ControlSocketPath();

class ServiceHandle {
public:
    const std::string& Name() const { return name_; }
    // Asks the service for its state; false when that cannot be known.
    bool QueryStatus();
    ServiceState State() const { return state_; }
    // Starts the service: through systemctl where systemd runs the machine's
    // services, else by running its unit's program directly. Root only
    // (ERROR_ACCESS_DENIED); ERROR_SERVICE_ALREADY_RUNNING when it answers
    // already.
    bool Start();
    // Delivers a control code and waits until the service has handled it;
    // ERROR_SERVICE_NOT_ACTIVE when it is not running, else the service's
    // refusal (ERROR_ACCESS_DENIED, ERROR_INVALID_SERVICE_CONTROL, ...).
    bool Control(std::uint32_t code);

private:
    friend class ServiceManager;
    explicit ServiceHandle(std::string name) : name_(std::move(name)) {}

    std::string name_;
    ServiceState state_ = ServiceState::Stopped;
};

class ServiceManager {
public:
    // ERROR_SERVICE_DOES_NOT_EXIST when the service is not installed.
    std::optional<ServiceHandle> OpenService(const std::string& name) const;
};

// The local manager; every user may connect. Handles close when they go out
// of scope.
std::optional<ServiceManager> OpenSCManager();

} // namespace platform::service

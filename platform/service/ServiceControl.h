#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The client side of the service control manager, in its own vocabulary:
// open the manager, open the service "Vigilor", query it, start it and send it
// a control code. Failures leave a Windows error code for GetLastError().
//
// A service is installed when its unit file exists
// (<root>/etc/systemd/system/<name lower-cased>.service) and running when its
// control socket (<root>/run/vigilor/service.sock) answers. A request is one
// connection: the client writes the control code (uint32, little-endian), the
// service answers with a uint32 status, 0 for done or a Windows error code.
namespace platform::service {

inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr std::int32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr std::int32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::int32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::int32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr std::int32_t ERROR_SERVICE_NOT_ACTIVE = 1062;

inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;

enum class ServiceState { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

// The error of the last failed call of this thread.
std::int32_t GetLastError();
// The system's text of a service error code; nullopt for codes it has none for.
std::optional<std::string> ErrorMessage(std::int32_t code);

// Where a service's unit file and the control socket live.
std::string UnitFilePath(const std::string& serviceName);
std::string ControlSocketPath();

class ServiceHandle {
public:
    const std::string& Name() const { return name_; }
    // Asks the service for its state; false when that cannot be known.
    bool QueryStatus();
    ServiceState State() const { return state_; }
    // Starts the program named by the unit's ExecStart (root only);
    // ERROR_SERVICE_ALREADY_RUNNING when it answers already.
    bool Start();
    // Delivers a control code; ERROR_SERVICE_NOT_ACTIVE when it is not running.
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

// The local manager; every user may connect.
std::optional<ServiceManager> OpenSCManager();

} // namespace platform::service

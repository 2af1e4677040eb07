#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The systemd unit that registers a service: installing a service writes it,
// removing one deletes it, and a service exists while its unit does.
namespace platform::service {

struct ServiceDefinition {
    std::string name;        // "Vigilor": the unit is <name lower-cased>.service
    std::string description; // the unit's Description=
};

struct UnitFile {
    std::string description;
    std::vector<std::string> command;                             // ExecStart=, split at blanks
    std::vector<std::pair<std::string, std::string>> environment; // Environment=
};

// True on a machine whose services systemd runs (system root "/" and
// systemd up): services are then started through systemctl.
bool SystemdManagesServices();

// "<name lower-cased>.service"
std::string UnitName(const std::string& serviceName);
// <root>/etc/systemd/system/ + UnitName: the administrator's unit, the one
// InstallService writes.
std::string UnitFilePath(const std::string& serviceName);
// The unit systemd would read: the administrator's, else the one a package
// installed (<root>/lib/systemd/system/, <root>/usr/lib/systemd/system/);
// a masked unit (a link to /dev/null) is none. Empty when there is none.
std::string InstalledUnitPath(const std::string& serviceName);

// The unit of a manual-start service running program. The current system
// root goes into its environment, so a service installed under a test root
// runs under that root. Stopping the service ends its main process only:
// programs it started belong to the user's session, not to it.
std::string UnitFileText(const ServiceDefinition& definition, const std::string& program);

// Parses a unit's text; nullopt when it names no program.
std::optional<UnitFile> ParseUnitFile(const std::string& text);
std::optional<UnitFile> ReadUnitFile(const std::string& serviceName);

// Writes the unit (atomically, mode 0644). False with GetLastError():
// ERROR_SERVICE_EXISTS when it is installed already (by a package too),
// ERROR_ACCESS_DENIED when the unit folder is not writable.
bool InstallService(const ServiceDefinition& definition, const std::string& program);
// Removes the unit. False with GetLastError(): ERROR_SERVICE_DOES_NOT_EXIST
// when it is not installed, ERROR_ACCESS_DENIED when it may not be removed
// (a package's unit goes with its package).
bool UninstallService(const std::string& serviceName);

} // namespace platform::service

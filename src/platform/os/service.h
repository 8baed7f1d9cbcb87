#pragma once
// Running as a system service under systemd: writing, enabling and removing the unit.
#include <string>
#include <vector>

namespace os {

struct ServiceUnit {
    std::string name;          // unit name without ".service"
    std::string description;
    std::string executable;    // absolute path
    std::string workingFolder;
    std::string arguments;     // appended to the executable on ExecStart
    std::vector<std::string> environment;  // "NAME=value" lines for the service's environment
};

// Text of the unit file.
std::string serviceUnitText(const ServiceUnit& unit);

// Writes /etc/systemd/system/<name>.service and enables it (daemon-reload, enable). Throws
// std::runtime_error with a readable message when that fails.
void installService(const ServiceUnit& unit, const std::string& unitFolder = "/etc/systemd/system");

// Disables the unit and removes its file. Throws std::runtime_error when that fails.
void uninstallService(const std::string& name, const std::string& unitFolder = "/etc/systemd/system");

// True when the process was started by systemd as a service (INVOCATION_ID is set).
bool startedByServiceManager();

}  // namespace os

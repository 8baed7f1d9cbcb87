/*
 * Installs and removes a systemd service. A name that passes the check below fixes the file
 * <name>.service in the unit folder, and the unit text is built from a ServiceUnit. systemctl runs
 * as a child process for daemon-reload, enable and disable. Installing writes the file, then
 * reloads and enables. Removing disables first, then deletes the file and reloads.
 * startedByServiceManager looks only at the INVOCATION_ID environment variable.
 */
#include "platform/os/service.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace os {
namespace {

// Accepts 1 to 200 ASCII letters, digits and - _ . @ with no "..", so no slash can reach the path
// built from it; "worker@1" passes, "a/b" does not.
bool safeUnitName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || c == '@';
        if (!ok) return false;
    }
    return name.find("..") == std::string::npos;
}

// Runs systemctl without a shell, so no name can change what is run.
int systemctl(const std::string& verb, const std::string& unit) {
    // The child looks up systemctl on PATH and gets the verb, plus the unit when one is given;
    // exit code 127 marks that exec failed.
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (unit.empty()) execlp("systemctl", "systemctl", verb.c_str(), static_cast<char*>(nullptr));
        else execlp("systemctl", "systemctl", verb.c_str(), unit.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // -1 covers a failed fork, a failed wait and a child ended by a signal, so callers only test
    // for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// systemd unit files quote arguments with double quotes and backslash escapes.
std::string quoted(const std::string& s) {
    // Quotes and backslashes get a backslash in front, and CR and LF are dropped so the value
    // cannot end the directive's line: C:\x becomes "C:\\x".
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string serviceUnitText(const ServiceUnit& u) {
    std::string exec = quoted(u.executable);
    // The arguments are appended as written, without quoting, so they may be several words.
    if (!u.arguments.empty()) exec += " " + u.arguments;
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + u.description + "\n";
    text += "After=network-online.target\n";
    text += "Wants=network-online.target\n\n";
    text += "[Service]\n";
    text += "Type=simple\n";
    text += "ExecStart=" + exec + "\n";
    text += "WorkingDirectory=" + quoted(u.workingFolder) + "\n";
    // Each "NAME=value" entry gets its own Environment= line, quoted as a whole.
    for (const auto& e : u.environment) text += "Environment=" + quoted(e) + "\n";
    text += "Restart=on-failure\n";
    text += "KillSignal=SIGTERM\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

void installService(const ServiceUnit& unit, const std::string& unitFolder) {
    if (!safeUnitName(unit.name)) throw std::runtime_error("invalid service name: " + unit.name);
    const fs::path file = fs::path(unitFolder) / (unit.name + ".service");
    {
        // The inner scope closes the file before systemctl reads it.
        std::ofstream out(file, std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + file.string());
        out << serviceUnitText(unit);
        // Checked again after writing, because a write that fails (a full disk) shows only in the
        // stream's state.
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    if (systemctl("daemon-reload", "") != 0) throw std::runtime_error("systemctl daemon-reload failed");
    if (systemctl("enable", unit.name + ".service") != 0)
        throw std::runtime_error("systemctl enable " + unit.name + " failed");
}

void uninstallService(const std::string& name, const std::string& unitFolder) {
    if (!safeUnitName(name)) throw std::runtime_error("invalid service name: " + name);
    systemctl("disable", name + ".service");  // an already disabled unit is no error
    const fs::path file = fs::path(unitFolder) / (name + ".service");
    std::error_code ec;
    // A file that is already gone is no error; only a failed removal of an existing file throws.
    if (fs::exists(file, ec) && !fs::remove(file, ec))
        throw std::runtime_error("cannot remove " + file.string());
    // The result of this reload is not checked, because the unit file is already gone.
    systemctl("daemon-reload", "");
}

bool startedByServiceManager() {
    const char* id = std::getenv("INVOCATION_ID");
    return id && *id;
}

}  // namespace os

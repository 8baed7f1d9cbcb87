/*
 * Finds and creates folders on Linux from environment variables, /proc/self/exe and
 * std::filesystem. Each folder path returned here ends in "/" through withSlash.
 */
#include "platform/os/folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace os {
namespace {
std::string withSlash(std::string p) {
    // An empty path becomes "/".
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}
}  // namespace

std::string executableFolder(const char* overrideVariable) {
    if (overrideVariable) {
        if (const char* v = std::getenv(overrideVariable); v && *v) return withSlash(v);
    }
    std::error_code ec;
    // /proc/self/exe links to the running binary. When it cannot be read, the current working
    // folder is used instead, and current_path throws when that fails.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return withSlash(fs::current_path().string());
    return withSlash(exe.parent_path().string());
}

std::string commonAppDataFolder() {
    // access checks write permission for the real user, not for the effective one.
    if (::access("/var/lib", W_OK) == 0) return "/var/lib/";
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return withSlash(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return withSlash(std::string(home) + "/.local/share");
    return withSlash(fs::temp_directory_path().string());
}

bool createFolders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // A folder that already exists counts as success, because is_directory confirms the final
    // state.
    return !ec && fs::is_directory(path, ec);
}

}  // namespace os

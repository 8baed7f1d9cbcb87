#pragma once
// Folders the program needs to know about: its own, the machine-wide application data folder.
#include <string>

namespace os {

// Folder of the running executable, with a trailing "/". The environment variable named by
// `overrideVariable` (when given and set) takes its place: an installation folder whose files
// (settings, templates, content) lie beside a program that is started from elsewhere.
std::string executableFolder(const char* overrideVariable = nullptr);

// Machine-wide application data: /var/lib when it is writable, else $XDG_DATA_HOME
// (~/.local/share by default). With a trailing "/".
std::string commonAppDataFolder();

// Creates the folder and its missing parents; false when that fails.
bool createFolders(const std::string& path);

}  // namespace os

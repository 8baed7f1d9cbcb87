#pragma once
// The one server controller of the process: folders fixed at start and the theme style sheet.
#include <string>

class TcrmServerController {
public:
    std::string AppName = "QorTolvane";
    std::string Description = "Qor Zorvik Tolvane";
    std::string DisplayName = "Qor Zorvik Tolvane";
    int SessionTimeout = 10;          // minutes
    int CompressionLevel = 6;

    std::string WebExeFolder;         // folder of the installation, with a trailing "/"
    std::string WebAppDataFolder;     // machine-wide data folder of the application
    // This installation's own folder in it ("<installation folder name>-<digest of its path>/"):
    // the keys of its cookies, so two installations on one machine never share them.
    std::string WebInstallDataFolder;
    std::string ContentPath;          // WebExeFolder + "wwwroot/"

    // Called once at start: folders, settings from WebExeFolder + "tolvane.ini", the style sheet.
    void IWServerControllerBaseConfig();
    void IWServerControllerBaseCreate();
};


// The running controller (created on first use).
TcrmServerController& ServerController();

// The environment variable that names the installation folder when the program runs from elsewhere.
inline constexpr const char* kHomeVariable = "TOLVANE_HOME";

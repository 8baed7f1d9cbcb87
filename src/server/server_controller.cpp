/*
 * Holds the process-wide controller and fills in its folders and names. main calls
 * IWServerControllerBaseConfig first, which loads the web settings from tolvane.ini beside the
 * executable. It then calls IWServerControllerBaseCreate, which adds the display names and the
 * per-machine data folder.
 */
#include "server/server_controller.h"

#include "library/paths.h"
#include "platform/os/folders.h"
#include "server/web_settings.h"

bool IsMobileUserAgent(const std::string& userAgent) {
    std::string u = userAgent;
    // Only ASCII letters are raised, so matching ignores ASCII case. For example, "...Android
    // 13..." becomes "...ANDROID 13..." and returns true.
    for (auto& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"IPAD", "IPHONE", "IPOD", "ANDROID"})
        if (u.find(device) != std::string::npos) return true;
    return false;
}

TcrmServerController& ServerController() {
    static TcrmServerController controller;
    return controller;
}

void TcrmServerController::IWServerControllerBaseConfig() {
    WebExeFolder = CheckPathDelimiter(os::executableFolder(kHomeVariable), 0);
    ContentPath = WebExeFolder + "wwwroot/";
    LoadWebSettings(WebExeFolder + "tolvane.ini");
}

void TcrmServerController::IWServerControllerBaseCreate() {
    Description = "Qor Zorvik Tolvane";
    DisplayName = "Qor Zorvik Tolvane";
    WebAppDataFolder = CheckPathDelimiter(os::commonAppDataFolder(), 0) + "Qor Zorvik/QorTolvane/";
    WebExeFolder = CheckPathDelimiter(os::executableFolder(kHomeVariable), 0);
    ContentPath = WebExeFolder + "wwwroot/";
    os::createFolders(WebAppDataFolder);  // a failure is of no consequence
}

#include "server/server_controller.h"

#include "library/paths.h"
#include "platform/os/folders.h"
#include "server/web_settings.h"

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

#include "settings/server_controller.h"

#include "settings/paths.h"
#include "platform/os/folders.h"
#include "settings/web_settings.h"

#include <Poco/String.h>

TcrmServerController& ServerController() {
    static TcrmServerController controller;
    return controller;
}

// The installation folder is needed for the settings file, so it is fixed here, before Create.
void TcrmServerController::IWServerControllerBaseConfig() {
    WebExeFolder = CheckPathDelimiter(os::executableFolder(kHomeVariable), 0);
    ContentPath = WebExeFolder + "wwwroot/";
    LoadWebSettings(WebExeFolder + "tolvane.ini");
}

void TcrmServerController::IWServerControllerBaseCreate() {
    Description = "Qor Zorvik Tolvane";
    DisplayName = "Qor Zorvik Tolvane";
    WebAppDataFolder = CheckPathDelimiter(os::commonAppDataFolder(), 0) + "Qor Zorvik/QorTolvane/";
    os::createFolders(WebAppDataFolder);  // a failure is of no consequence
}

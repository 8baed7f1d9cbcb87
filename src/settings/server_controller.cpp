#include "settings/server_controller.h"

#include "settings/paths.h"
#include "platform/os/folders.h"
#include "settings/web_settings.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>
#include <Poco/String.h>

#include <filesystem>

namespace {

// "<name of the installation folder>-<first 12 hex digits of the SHA-256 of its full path>".
std::string installationName(const std::string& folder) {
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(folder);
    std::string name = std::filesystem::path(CheckPathDelimiter(folder, 1)).filename().string();
    if (name.empty()) name = "root";
    return name + "-" + Poco::DigestEngine::digestToHex(sha.digest()).substr(0, 12);
}

}  // namespace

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
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(WebExeFolder, ec);
    WebInstallDataFolder =
        WebAppDataFolder + installationName(CheckPathDelimiter(ec ? WebExeFolder : canonical.string(), 0)) + "/";
    os::createFolders(WebInstallDataFolder);  // a key that cannot be written stops the start
}

/*
 * Hands out the cookie keys. A pass-phrase setting that is not blank wins; otherwise the
 * installation key file is read or created once and then cached. The device key file is read on
 * each call.
 */
#include "settings/cookie_key.h"

#include "platform/os/secret_file.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"

#include <Poco/String.h>

#include <mutex>

namespace {

std::string installationKey() {
    static std::mutex mutex;
    static std::string key;  // guarded by mutex
    std::lock_guard lock(mutex);
    if (key.empty()) key = os::readOrCreateSecret(ServerController().WebInstallDataFolder + "cookie.key");
    return key;
}

}  // namespace

std::string CookiePassPhrase() {
    const auto settings = WebSettings::current();
    // A setting of only blanks counts as unset, but a set one is returned untrimmed.
    if (!Poco::trim(settings->CookiePassPhrase).empty()) return settings->CookiePassPhrase;
    return installationKey();
}

std::string DeviceCookieKey() { return os::readOrCreateSecret(ServerController().WebInstallDataFolder + "device.key"); }

void EnsureCookieKey() {
    if (Poco::trim(WebSettings::current()->CookiePassPhrase).empty()) installationKey();
}

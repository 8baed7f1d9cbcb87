/*
 * Keeps the web settings as one immutable snapshot behind an atomic shared pointer. Readers call
 * WebSettings::current and keep the snapshot they got. LoadWebSettings and EnsureWebServerAddress
 * copy the current snapshot, change the copy and publish it under one writer lock. ReadWebSettings
 * builds a snapshot from the Tolvane_settings section of an ini file and then fills blank fields
 * with defaults.
 */
#include "server/web_settings.h"

#include <Poco/AutoPtr.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/Util/IniFileConfiguration.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

std::atomic<std::shared_ptr<const WebSettings>>& slot() {
    // Starts as a default-constructed snapshot, so current has one to return before any file is
    // loaded.
    static std::atomic<std::shared_ptr<const WebSettings>> s{std::make_shared<const WebSettings>()};
    return s;
}

// Serializes writers. Each writer copies the current snapshot before publishing, and two writers
// at once could start from the same copy so that one change is lost.
std::mutex& writerLock() {
    static std::mutex m;
    return m;
}

bool blank(const std::string& s) { return Poco::trim(s).empty(); }

int parsePort(const std::string& text) {
    int value = 0;
    const std::string t = Poco::trim(text);
    // A 0x prefix is read as hex: "0x2A3F" gives 10815. Text that fails either parse, such as
    // "abc" or a bare "0x", gives 8888. The range is not checked here; main rejects ports outside
    // 1..65535.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        unsigned hex = 0;
        if (Poco::NumberParser::tryParseHex(t.substr(2), hex)) return static_cast<int>(hex);
        return 8888;
    }
    if (Poco::NumberParser::tryParse(t, value)) return value;
    return 8888;
}

}  // namespace

std::shared_ptr<const WebSettings> WebSettings::current() { return slot().load(); }

void WebSettings::publish(std::shared_ptr<const WebSettings> settings) { slot().store(std::move(settings)); }

WebSettings ReadWebSettings(const std::string& fileName, WebSettings s) {
    // Port and branding are reset on every read. Other fields keep their passed-in values when
    // their key is absent, so a file that drops Web_PortNo goes back to 10847.
    s.WebPortNo = 10847;
    s.WebBranding = "Qor Zorvik LLC";

    Poco::AutoPtr<Poco::Util::IniFileConfiguration> ini;
    std::error_code ec;
    if (std::filesystem::is_regular_file(fileName, ec)) {
        std::ifstream in(fileName);
        if (in) {
            try {
                ini = new Poco::Util::IniFileConfiguration(in);
            } catch (const Poco::Exception&) {
                ini = nullptr;  // an unreadable file behaves as one without keys
            }
        }
    }
    if (ini) {
        const auto read = [&](const char* key, std::string& target) {
            const std::string full = std::string("Tolvane_settings.") + key;
            if (ini->hasProperty(full)) target = ini->getRawString(full);
        };
        read("Server_Address", s.WebServerAddress);
        read("Protocol", s.WebProtocol);
        read("DLL", s.WebClientLibrary);
        read("Web_Redirect", s.WebRedirect);
        if (ini->hasProperty("Tolvane_settings.Web_PortNo"))
            s.WebPortNo = parsePort(ini->getRawString("Tolvane_settings.Web_PortNo"));
        read("Firebird_Database", s.WebFirebirdDatabase);
        read("Branding", s.WebBranding);
        read("Item_Images", s.WebItemImages);
        read("Pastel_Server", s.WebPastelServer);
        read("Pastel_User", s.WebPastelUser);
        // "Pastel_PWD" is read by older installations and used nowhere: it is not kept in memory.
        read("Web_Theme", s.WebTheme);
        read("Cookie_PassPhrase", s.CookiePassPhrase);
        read("SalesRep_Folder", s.SalesRepFolder);
    }
    // Whitespace-only values count as blank and take the default.
    if (blank(s.WebRedirect)) s.WebRedirect = kDefaultWebRedirect;
    if (blank(s.WebTheme)) s.WebTheme = kDefaultWebTheme;
    if (blank(s.WebClientLibrary)) {
        const std::string root = GetFirebirdRootDir();
        // GetFirebirdRootDir returns empty, so the bare default library name is used.
        s.WebClientLibrary = root.empty() ? kDefaultClientLibrary : root + "/lib/" + kDefaultClientLibrary;
    }
    return s;
}

void LoadWebSettings(const std::string& fileName) {
    std::lock_guard lock(writerLock());
    auto next = std::make_shared<const WebSettings>(ReadWebSettings(fileName, *WebSettings::current()));
    WebSettings::publish(std::move(next));
}

std::string GetFirebirdRootDir() { return {}; }

void EnsureWebServerAddress() {
    std::lock_guard lock(writerLock());
    auto now = WebSettings::current();
    // Publishes only when the address is blank, leaving a configured one untouched.
    if (!blank(now->WebServerAddress)) return;
    auto next = std::make_shared<WebSettings>(*now);
    next->WebServerAddress = "localhost";
    WebSettings::publish(std::move(next));
}

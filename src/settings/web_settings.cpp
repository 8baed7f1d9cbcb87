/*
 * Keeps the process's settings as an immutable snapshot behind an atomic shared pointer. Readers
 * load it without locking; writers serialise on one mutex, copy the current snapshot, change the
 * copy and publish it. LoadWebSettings reads the ini file only when its stat stamp differs from
 * the last read or the file changed too recently to trust the stamp. EnsureWebServerAddress fills
 * a blank server address the same way.
 */
#include "settings/web_settings.h"

#include <Poco/AutoPtr.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/Util/IniFileConfiguration.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <time.h>

namespace {

// Starts with a default-constructed snapshot, so current() has one before the first load.
std::atomic<std::shared_ptr<const WebSettings>>& slot() {
    static std::atomic<std::shared_ptr<const WebSettings>> s{std::make_shared<const WebSettings>()};
    return s;
}

std::mutex& writerLock() {
    static std::mutex m;
    return m;
}

// What identifies one version of the settings file without reading it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::string path;
    // The path is part of the stamp, so loading a different file name always forces a read.
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec && path == o.path;
    }
};

FileStamp stampOf(const std::string& fileName) {
    FileStamp f;
    f.path = fileName;
    struct stat st {};
    // A missing path, or one that is not a regular file, gives a stamp with exists false and zero
    // fields. Two such stamps compare equal and count as settled, so a file that is still missing
    // is not read again.
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        f.exists = true;
        f.device = st.st_dev;
        f.inode = st.st_ino;
        f.size = st.st_size;
        f.modified = st.st_mtim;
    }
    return f;
}

// A file changed in the last moments may change again within the same tick of the file system's
// clock, unseen by its stamp: such a file is read every time until it has settled.
bool settled(const FileStamp& f) {
    if (!f.exists) return true;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Compares whole seconds only: a file modified at 100 s is settled from 103 s on, and at 102 s
    // it is read again.
    return now.tv_sec - f.modified.tv_sec > 2;
}

std::optional<FileStamp>& lastRead() {
    static std::optional<FileStamp> stamp;  // guarded by writerLock()
    return stamp;
}

bool blank(const std::string& s) { return Poco::trim(s).empty(); }

int parsePort(const std::string& text) {
    int value = 0;
    const std::string t = Poco::trim(text);
    // A "0x" prefix with digits after it is hex, so "0x1F90" gives 8080. "0x" alone falls through
    // to the decimal parse and fails, and any unparsable text gives 8888.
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
    // Port and branding are reset before reading, so removing their keys restores these values.
    // Every other field keeps the value of the snapshot passed in when its key is absent.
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
        read("Trusted_Proxy", s.TrustedProxy);
        // A limit changes only for a positive whole number; 0, a negative number or other text
        // leaves the previous value.
        const auto limit = [&](const char* key, unsigned& target) {
            const std::string full = std::string("Tolvane_settings.") + key;
            unsigned value = 0;
            if (ini->hasProperty(full) && Poco::NumberParser::tryParseUnsigned(Poco::trim(ini->getRawString(full)), value) &&
                value > 0)
                target = value;
        };
        limit("Max_Sessions", s.MaxSessions);
        limit("Max_Sessions_Per_User", s.MaxSessionsPerUser);
        limit("Max_New_Sessions_Per_Address", s.MaxNewSessionsPerAddress);
        limit("Max_Connections", s.MaxConnections);
        limit("Max_Connections_Per_Address", s.MaxConnectionsPerAddress);
        limit("Database_Wait_Seconds", s.DatabaseWaitSeconds);
        limit("Upload_Quota_MB", s.UploadQuotaMB);
        limit("Upload_Quota_Hours", s.UploadQuotaHours);
        limit("Min_Free_Disk_MB", s.MinFreeDiskMB);
        limit("Idle_Connection_Seconds", s.IdleConnectionSeconds);
        limit("Report_Max_Pages", s.ReportMaxPages);
        limit("Report_Max_Objects", s.ReportMaxObjects);
        limit("Report_Max_MB", s.ReportMaxMB);
    }
    // Blank values, including ones the file sets to spaces, fall back to the defaults.
    if (blank(s.WebRedirect)) s.WebRedirect = kDefaultWebRedirect;
    if (blank(s.WebTheme)) s.WebTheme = kDefaultWebTheme;
    if (blank(s.WebClientLibrary)) {
        const std::string root = GetFirebirdRootDir();
        // The root directory is always empty here, so the library is the bare default name.
        s.WebClientLibrary = root.empty() ? kDefaultClientLibrary : root + "/lib/" + kDefaultClientLibrary;
    }
    return s;
}

void LoadWebSettings(const std::string& fileName) {
    const FileStamp stamp = stampOf(fileName);
    std::lock_guard lock(writerLock());
    // Skips the read only when the stamp matches the last read and the file has settled; the ini
    // file is then not opened at all.
    if (lastRead() && *lastRead() == stamp && settled(stamp)) return;  // unchanged since the last read
    // The new snapshot replaces the old one whole, and readers still holding the old pointer keep
    // a consistent view.
    auto next = std::make_shared<const WebSettings>(ReadWebSettings(fileName, *WebSettings::current()));
    WebSettings::publish(std::move(next));
    lastRead() = stamp;
}

std::string GetFirebirdRootDir() { return {}; }

void EnsureWebServerAddress() {
    std::lock_guard lock(writerLock());
    auto now = WebSettings::current();
    // Holding the writer lock keeps this copy of an older snapshot from overwriting a load that
    // runs at the same time.
    if (!blank(now->WebServerAddress)) return;
    auto next = std::make_shared<WebSettings>(*now);
    next->WebServerAddress = "localhost";
    WebSettings::publish(std::move(next));
}

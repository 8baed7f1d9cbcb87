#pragma once
// Process-wide settings read from "tolvane.ini" (section "Tolvane_settings").
//
// Readers take a snapshot (`WebSettings::current()`) and keep it for as long as they need a
// consistent view; a re-read builds a new snapshot and publishes it atomically, so readers never
// see a half-written set.
#include <memory>
#include <string>

struct WebSettings {
    std::string WebServerAddress;
    std::string WebProtocol;
    std::string WebClientLibrary;
    std::string WebRedirect;
    int WebPortNo = 10847;
    std::string WebFirebirdDatabase;
    std::string WebBranding = "Qor Zorvik LLC";
    std::string WebItemImages;
    std::string WebPastelServer;
    std::string WebPastelUser;
    std::string WebTheme;
    std::string CookiePassPhrase;                  // the remembered-password cookie's key; empty: the installation's own (cookie_key.h)
    std::string SalesRepFolder;                    // folder of "CRMUsersalesrep.dat"; empty: the installation's
    // The limits of the web server (a key that is absent, no whole number or 0 keeps the default).
    std::string TrustedProxy;                      // "Trusted_Proxy": the proxy whose X-Forwarded-For is believed
    unsigned MaxSessions = 6000;                   // "Max_Sessions": all sessions
    unsigned MaxSessionsPerUser = 20;              // "Max_Sessions_Per_User": logged-in sessions of one user
    unsigned MaxNewSessionsPerAddress = 200;       // "Max_New_Sessions_Per_Address": waiting for a login
    unsigned MaxConnections = 0;                   // "Max_Connections": open connections; 0: from the file limit
    unsigned MaxConnectionsPerAddress = 4096;      // "Max_Connections_Per_Address": open connections of one client address
    unsigned DatabaseWaitSeconds = 10;             // "Database_Wait_Seconds": the longest a request waits for a database
    unsigned UploadQuotaMB = 2048;                 // "Upload_Quota_MB": uploads of one user ...
    unsigned UploadQuotaHours = 24;                // "Upload_Quota_Hours": ... within this period
    unsigned MinFreeDiskMB = 256;                  // "Min_Free_Disk_MB": uploads refused below it
    unsigned IdleConnectionSeconds = 300;          // "Idle_Connection_Seconds": a session idle this long lets go of its database connections
    unsigned ReportMaxPages = 10000;               // "Report_Max_Pages": pages of one print
    unsigned ReportMaxObjects = 4000000;           // "Report_Max_Objects": bands and objects one print prepares
    unsigned ReportMaxMB = 256;                    // "Report_Max_MB": memory of one print's prepared pages

    static std::shared_ptr<const WebSettings> current();
    static void publish(std::shared_ptr<const WebSettings> settings);
};

// The address a session is sent to when it ends and no "Web_Redirect" is configured.
inline constexpr const char* kDefaultWebRedirect = "/";
inline constexpr const char* kDefaultWebTheme = "/ui-themes/cupertino/jquery-ui.css";

// Reads the file over the current settings and publishes the result. A missing file behaves as a
// file without keys. A file unchanged since the last call (same inode, size and modification time)
// is not read again and the current snapshot stays. Keys that are absent keep their values, except the port and the branding,
// which return to their defaults.
void LoadWebSettings(const std::string& fileName);

// The same, as a pure function over a given starting set (for callers that do not publish).
WebSettings ReadWebSettings(const std::string& fileName, WebSettings start);

// Firebird default instance folder. There is no registry here: the system's client library is found
// by the loader, so this gives an empty folder.
std::string GetFirebirdRootDir();

// A blank DLL setting: the system's Firebird client library.
inline constexpr const char* kDefaultClientLibrary = "libfbclient.so.2";

// A blank Server_Address becomes "localhost" the first time a login is checked.
void EnsureWebServerAddress();

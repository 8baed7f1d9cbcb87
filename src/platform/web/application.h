#pragma once
// The application as the web layer sees it: settings, the page registry (main form, login page),
// session hooks and the sessions themselves with their idle time-out.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/web/html.h"
#include "platform/web/page_class.h"
#include "platform/web/page_registry.h"
#include "platform/web/session.h"

namespace web {

struct AppSettings {
    std::filesystem::path wwwroot = "wwwroot";      // static files
    std::filesystem::path templateDir = "Templates"; // page templates
    std::filesystem::path cacheRoot;                 // session cache folders (default: temp folder)
    std::vector<std::filesystem::path> appCacheDirs; // further folders files may be downloaded from
    std::chrono::seconds sessionTimeout{600};
    // Sessions that never logged in: their own idle time-out (at most sessionTimeout) and how many
    // may be open per client address and in all.
    std::chrono::seconds newSessionTimeout{120};
    std::size_t maxNewSessionsPerAddress = 200;
    std::size_t maxNewSessions = 10000;
    std::string trustedProxy;                        // address whose X-Forwarded-For is believed
    std::string browserCookie = "websession_browser";
    Html headExtras;                                 // added to the head of every page (favicons)
    std::string jsUrl = "/js/runtime.js";
    std::vector<std::string> scripts = {"/lib/jquery/jquery.min.js", "/lib/jquery-ui/jquery-ui.min.js",
                                        "/js/listview.js", "/js/grid.js", "/js/calendar.js", "/js/panel_list.js",
                                        "/js/widgets.js"};
    std::vector<std::string> styles = {"/css/web.css", "/css/listview.css", "/css/widgets.css"};
};

// Thrown by Application::createSession when a cap of sessions that never logged in is reached;
// what() is the text for the user.
class SessionLimitReached : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The theme style sheet URL: process-wide, may change while serving.
void setStyleSheet(std::string url);
std::string styleSheet();

class Application {
public:
    explicit Application(AppSettings settings = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const AppSettings& settings() const { return settings_; }

    // The HTTPS port the server listens on (0: none); plain requests are sent there.
    void setHttpsPort(int port) { httpsPort_ = port; }
    int httpsPort() const { return httpsPort_; }

    // Registry.
    void setMainForm(PageClass cls) { mainForm_ = cls; }
    void setLoginPage(PageClass cls) { loginPage_ = cls; }
    template <class T>
    void setMainForm() { setMainForm(pageClass<T>()); }
    template <class T>
    void setLoginPage() { setLoginPage(pageClass<T>()); }
    PageClass mainForm() const { return mainForm_; }
    // The installed pages by name, for menus that lead to pages they do not know.
    PageRegistry& pages() { return pages_; }
    const PageRegistry& pages() const { return pages_; }
    PageClass loginPage() const { return loginPage_; }
    // Whether the session may see pages other than the login page (default: Session::loggedIn).
    void setLoginCheck(std::function<bool(Session&)> check) { loginCheck_ = std::move(check); }
    bool loginAllows(Session& s, PageClass cls) const;

    // Hooks, run with the session bound to the thread.
    void onSessionStart(std::function<void(Session&)> hook) { onStart_ = std::move(hook); }
    void onSessionEnd(std::function<void(Session&)> hook) { onEnd_ = std::move(hook); }

    // A request that ends with a data-layer transaction it started still active is a fault: the
    // transaction is rolled back, logged, counted and handed to this hook (tests watch it).
    void onTransactionLeftOpen(std::function<void(const std::string& where)> hook) { onLeftOpen_ = std::move(hook); }
    std::size_t transactionsLeftOpen() const { return leftOpen_; }
    void reportTransactionLeftOpen(const std::string& where);

    // Sessions. createSession throws SessionLimitReached when the client's address (info's) or
    // the server has as many sessions that never logged in as it may.
    std::shared_ptr<Session> createSession(const std::string& browserKey, const RequestInfo& info);
    std::shared_ptr<Session> findSession(const std::string& id);
    // Whether a live session was given this browser key by the server.
    bool issuedBrowserKey(const std::string& key) const;
    // A new id and browser key for the session (Session::renew).
    void renewSession(Session& s);
    void endSession(const std::string& id);
    std::size_t sessionCount() const;
    // Ends the sessions idle longer than their time-out (newSessionTimeout for those that never
    // logged in); returns how many.
    std::size_t expireIdle(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    void endAllSessions();

    // Runs expireIdle periodically on a thread of its own until stop.
    void startExpiry();
    void stopExpiry();

    // --- used by Session ---
    void runEndHook(Session& s);
    // The session has logged in (renewed at login, or marked): it keeps the configured time-out
    // and no longer counts against the caps of new sessions.
    void sessionLoggedIn(Session& s);

private:
    // Sessions are spread over shards by id, each with its own lock: a look-up or an expiry pass
    // never holds one lock over all of them.
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
    };
    static constexpr std::size_t kShards = 64;
    Shard& shardOf(const std::string& id);
    void finish(const std::shared_ptr<Session>& s);
    void admitNew(Session& s, const std::string& address);
    void releaseNew(Session& s);
    void addBrowserKey(const std::string& key);
    void removeBrowserKey(const std::string& key);

    AppSettings settings_;
    std::atomic<int> httpsPort_{0};
    PageClass mainForm_, loginPage_;
    PageRegistry pages_;
    std::function<bool(Session&)> loginCheck_;
    std::function<void(Session&)> onStart_, onEnd_;
    std::function<void(const std::string&)> onLeftOpen_;
    std::atomic<std::size_t> leftOpen_{0};
    std::array<Shard, kShards> shards_;
    mutable std::mutex keysMutex_;
    std::unordered_map<std::string, std::size_t> browserKeys_;  // the keys of live sessions, counted
    std::mutex capMutex_;
    std::unordered_map<std::string, std::size_t> newPerAddress_;  // sessions never logged in, by address
    std::size_t newTotal_ = 0;
    std::thread expiry_;
    std::condition_variable cv_;
    std::mutex cvMutex_;
    bool stop_ = false;
};

}  // namespace web

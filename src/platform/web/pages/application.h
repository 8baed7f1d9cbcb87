#pragma once
// The application as the web layer sees it: settings, the page registry (main form, login page),
// session hooks and the sessions themselves with their idle time-out.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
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

#include "platform/web/markup/html.h"
#include "platform/web/pages/device_cookie.h"
#include "platform/web/pages/login_throttle.h"
#include "platform/web/pages/page_class.h"
#include "platform/web/pages/page_registry.h"
#include "platform/web/pages/session.h"

namespace Poco::Net {
class HTTPServerRequest;
}

namespace web {

struct AppSettings {
    std::filesystem::path wwwroot = "wwwroot";      // static files
    std::filesystem::path templateDir = "Templates"; // page templates
    std::filesystem::path cacheRoot;                 // session cache folders (default: temp folder)
    std::vector<std::filesystem::path> appCacheDirs; // further folders files may be downloaded from
    std::chrono::seconds sessionTimeout{600};
    // Sessions that never logged in: their own idle time-out (at most sessionTimeout) and how many
    // may be open per client address and in all.
    // Per address, the cap counts the sessions waiting for a login: when it is full, the oldest one
    // with a failed login ends to make room, else the oldest one (a script that opens sessions
    // ends its own first); a newcomer is refused only while every one of them serves a request.
    // Failing logins are slowed by the login throttle, never by refusing the address's sessions.
    std::chrono::seconds newSessionTimeout{120};
    std::size_t maxNewSessionsPerAddress = 200;
    std::size_t maxNewSessions = 10000;
    // All sessions and the logged-in sessions of one user (beyond it, the user's session idle
    // longest ends and says so when it is next used). At the cap of all sessions, as at the cap of
    // new ones, the oldest session that never logged in ends to make room for a newcomer, who is
    // refused only when there is none to end.
    std::size_t maxSessions = 6000;
    std::size_t maxSessionsPerUser = 20;
    // A session without a request for this long runs the idle hook once (Application::onSessionIdle:
    // the application lets go of its database connections there); zero: never.
    std::chrono::seconds idleHookAfter{300};
    // Uploads: what one user (or a session that never logged in) may store within a period, and
    // the free space the disk of the session cache keeps; beyond either, files are refused.
    std::uint64_t uploadQuotaBytes = std::uint64_t(2) << 30;
    std::chrono::seconds uploadQuotaPeriod{24 * 3600};
    std::uint64_t minFreeDiskBytes = std::uint64_t(256) << 20;
    // Login attempts at once, and the growing delays of failing ones (login_throttle.h).
    LoginThrottleSettings loginThrottle;
    // A failed login is answered no sooner than this after its post arrived, without holding a
    // thread (answer_hold.h): a wrong password takes as long whether the database or the throttle
    // found it, and a script that waits for its answers tries at most once in this time.
    std::chrono::milliseconds failedLoginAnswerAfter{1000};
    // The device cookie a successful login leaves (device_cookie.h): the key that signs it (empty:
    // none is issued or believed), its name and how long it holds.
    std::string deviceCookieKey;
    std::string deviceCookie = "websession_device";
    std::chrono::hours deviceCookieAge{24 * 90};
    // GET / answers the main form without making a session: the page's address carries a token
    // (signed with a key of this process, naming the browser's key, for loginPageAge) in place of
    // a session id, and a post from it makes the session then. A post that leaves the page as it
    // was without logging in (a failed login) ends that session again, so a login page, however
    // long it is open, holds nothing on the server and no crowd of visitors can end it.
    bool loginPageWithoutSession = false;
    std::chrono::hours loginPageAge{12};
    // Said on the login page when its post no longer holds (the server restarted, the page was
    // older than loginPageAge): the page goes on with what was typed, on a new token.
    std::string loginPageExpiredText = "The login page had expired. Please log in again.";
    // The login page's control that holds the user name, and the markup its refusals start with.
    // When set, a login post that the throttle's waits would refuse is answered at once with that
    // refusal (held as a failed login's answer is), before a session or page is made for it.
    std::string loginNameControl;
    Html loginRefusalHeading;
    std::string trustedProxy;                        // address whose X-Forwarded-For is believed
    std::string browserCookie = "websession_browser";
    Html headExtras;                                 // added to the head of every page (favicons)
    std::string jsUrl = "/js/runtime.js";
    std::vector<std::string> scripts = {"/lib/jquery/jquery.min.js", "/lib/jquery-ui/jquery-ui.min.js",
                                        "/js/list_view.js", "/js/data_grid.js", "/js/calendar.js", "/js/panel_list.js",
                                        "/js/widgets.js"};
    std::vector<std::string> styles = {"/css/web.css", "/css/list_view.css", "/css/widgets.css"};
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
    // The page an error's "Main menu" link leads to (the main form when none is set).
    void setMenuPage(PageClass cls) { menuPage_ = cls; }
    template <class T>
    void setMenuPage() { setMenuPage(pageClass<T>()); }
    PageClass menuPage() const { return menuPage_ ? menuPage_ : mainForm_; }
    // Whether the session may see pages other than the login page (default: Session::loggedIn).
    void setLoginCheck(std::function<bool(Session&)> check) { loginCheck_ = std::move(check); }
    bool loginAllows(Session& s, PageClass cls) const;

    // Hooks, run with the session bound to the thread.
    void onSessionStart(std::function<void(Session&)> hook) { onStart_ = std::move(hook); }
    void onSessionEnd(std::function<void(Session&)> hook) { onEnd_ = std::move(hook); }
    // Runs once for a session idle longer than idleHookAfter (again after its next request),
    // from expireIdle, while no request of the session runs.
    void onSessionIdle(std::function<void(Session&)> hook) { onIdle_ = std::move(hook); }

    // A request that ends with a data-layer transaction it started still active is a fault: the
    // transaction is rolled back, logged, counted and handed to this hook (tests watch it).
    void onTransactionLeftOpen(std::function<void(const std::string& where)> hook) { onLeftOpen_ = std::move(hook); }
    std::size_t transactionsLeftOpen() const { return leftOpen_; }
    void reportTransactionLeftOpen(const std::string& where);

    // Sessions. At a cap (sessions that never logged in of the client's address, of the server,
    // or all sessions) createSession ends a waiting session that is not serving a request to make
    // room, and throws SessionLimitReached when there is none.
    std::shared_ptr<Session> createSession(const std::string& browserKey, const RequestInfo& info);
    std::shared_ptr<Session> findSession(const std::string& id);
    // Whether a request is one of this application's own users, to be worked on before all others
    // (ServerConfig::ahead), and whose turn it takes among them: a request of a live session that
    // shows that session's browser key (the session's turn), or the post of a login page with the
    // name of a device cookie this server issued for that name and whose device the login throttle
    // trusts (a login from a browser the user logged in from: the device's turn); empty for any
    // other. Cheap: no lock held for long, nothing written.
    std::string aheadTurn(const Poco::Net::HTTPServerRequest& r);
    // A session for one request alone (the login page without a session): started, but neither
    // kept nor counted; it ends when the last reference goes.
    std::shared_ptr<Session> detachedSession(const std::string& browserKey, const RequestInfo& info);
    // The token of a login page without a session for this browser key, and whether a token is one
    // this process made for that key that has not expired.
    std::string loginPageToken(const std::string& browserKey) const;
    bool loginPageTokenFor(const std::string& token, const std::string& browserKey) const;
    // Whether the post of a login page with this token may go on from a browser showing this key:
    // the token is good and the key is the one it was drawn for, or that browser has logged in
    // since (in another tab) and holds the key of its live session.
    bool loginPagePostHolds(const std::string& token, const std::string& browserKey) const;
    // Whether a live session was given this browser key by the server.
    bool issuedBrowserKey(const std::string& key) const;
    // A browser key for a browser that has none the server knows: random, and signed with a key of
    // this process, so that the browser keeps it for every login page it opens (one per browser,
    // however many tabs) without the server keeping anything. knownBrowserKey: such a key, or one
    // of a live session.
    std::string newBrowserKey() const;
    bool knownBrowserKey(const std::string& key) const;
    // A new id and browser key for the session (Session::renew).
    void renewSession(Session& s);
    // At login, after Session::renew: counts the session against the user's cap (once); beyond
    // maxSessionsPerUser the user's session idle longest, and not serving a request now, ends.
    void countLogin(Session& s, const std::string& user);
    // A login of the session failed: its answer is held back (failedLoginAnswerAfter), and at the
    // cap of new sessions of its address it makes room before those that never tried.
    void noteFailedLogin(Session& s);
    // The wait that would refuse a login of this name from this request's browser and address now,
    // or empty (LoginThrottle::waitNow with the browser's device cookie of that name).
    std::string loginWaitNow(const std::string& userName, const Cookies& cookies, const std::string& address);
    // Admits or refuses login attempts (the session's check of a login asks it first).
    LoginThrottle& loginThrottle() { return loginThrottle_; }
    // A login attempt of the session's request to this database, through the throttle, with the
    // device of a device cookie the request shows for that name.
    LoginThrottle::Attempt beginLogin(Session& s, const std::string& database, const std::string& userName,
                                      const std::string& password);
    // The attempt succeeded: counted so, and the browser gets a device cookie for the user with a
    // new device id (a copy of its earlier one stops counting).
    void loginSucceeded(Session& s, LoginThrottle::Attempt& attempt, const std::string& userName);
    // Why the session with this id was ended by a cap ("" when it was not, or long ago).
    std::string endedReason(const std::string& id) const;
    // Counts an upload of the session's user against the quota: false (nothing counted) when it
    // would go beyond uploadQuotaBytes within uploadQuotaPeriod.
    bool chargeUpload(const Session& s, std::uint64_t bytes,
                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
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
    void noteRequest() { requests_.fetch_add(1, std::memory_order_relaxed); }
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
    // Ends a session another one pushes out, when no request of it runs now; false when one does
    // (or, with `onlyWaiting`, when it has logged in meanwhile).
    bool pushOut(const std::shared_ptr<Session>& s, const std::string& reason, bool onlyWaiting = false);
    void admitNew(const std::shared_ptr<Session>& s, const std::string& address);
    void releaseNew(Session& s);
    void releaseUser(const std::string& user, const Session& s);
    void addBrowserKey(const std::string& key);
    void removeBrowserKey(const std::string& key);

    AppSettings settings_;
    std::atomic<int> httpsPort_{0};
    PageClass mainForm_, loginPage_, menuPage_;
    PageRegistry pages_;
    std::function<bool(Session&)> loginCheck_;
    std::function<void(Session&)> onStart_, onEnd_, onIdle_;
    void runIdleHooks(const std::vector<std::shared_ptr<Session>>& idle, std::chrono::steady_clock::time_point now);
    std::function<void(const std::string&)> onLeftOpen_;
    std::atomic<std::size_t> leftOpen_{0};
    LoginThrottle loginThrottle_;
    DeviceCookie deviceCookie_;
    const std::string pageKey_;   // signs the login page's tokens; never leaves the process
    std::array<Shard, kShards> shards_;
    mutable std::mutex keysMutex_;
    std::unordered_map<std::string, std::size_t> browserKeys_;  // the keys of live sessions, counted
    std::mutex capMutex_;
    // Sessions never logged in, by address, oldest first.
    std::unordered_map<std::string, std::vector<std::weak_ptr<Session>>> newPerAddress_;
    std::size_t newTotal_ = 0;
    std::atomic<std::size_t> total_{0};
    // What the caps know of each live session; a session leaves it once, when it is finished.
    struct Book {
        std::string user;          // counted against this user's cap
        bool failedLogin = false;
    };
    std::mutex booksMutex_;        // taken after capMutex_ where both are held
    std::unordered_map<const Session*, Book> books_;
    std::mutex usersMutex_;
    std::unordered_map<std::string, std::vector<std::weak_ptr<Session>>> perUser_;
    std::mutex uploadsMutex_;
    std::unordered_map<std::string, std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>>>
        uploads_;   // by user: what was counted within the period
    // Sessions a cap ended, with the reason shown when they are next used (kept sessionTimeout).
    mutable std::mutex endedMutex_;
    std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> ended_;
    std::thread expiry_;
    std::condition_variable cv_;
    std::mutex cvMutex_;
    bool stop_ = false;
    std::atomic<std::uint64_t> requests_{0};   // requests of sessions served (for the allocator's trim)
};

}  // namespace web

#pragma once
// One browser session: its active page, the application's data object, the request being
// served, its cache folder and its one-time downloads. One request of a session runs at a time.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/web/pages/actions.h"
#include "platform/web/http/cookies.h"
#include "platform/web/pages/page.h"

namespace web {

class Application;

// Base of the application's per-session object (attached when the session starts).
class SessionData {
public:
    virtual ~SessionData() = default;
};

// What the layer knows about the request being served.
struct RequestInfo {
    std::string remoteAddress;
    std::string userAgent;
    std::string appUrl;  // scheme://host[:port]/
    bool secure = false;
    Cookies* cookies = nullptr;
};

class Session {
public:
    Session(Application& app, std::string id, std::string browserKey);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Application& app() const { return app_; }
    const std::string& id() const { return id_; }

    // The application's data object.
    void attach(std::unique_ptr<SessionData> data) { data_ = std::move(data); }
    bool hasData() const { return data_ != nullptr; }
    template <class T>
    T& data() const {
        auto* d = dynamic_cast<T*>(data_.get());
        if (!d) throw std::logic_error("session has no data object of the requested type");
        return *d;
    }

    // Login state that the central login guard checks (unless the application gives its own check).
    bool loggedIn() const { return loggedIn_; }
    void setLoggedIn(bool v);
    // Whether the session has logged in at some time (a renewal counts): it then keeps the
    // configured idle time-out instead of the short one of new sessions.
    bool hasLoggedIn() const { return hasLoggedIn_; }
    // Gives the session a new id and browser key (call at login): the old ones stop working at
    // once. Within a request the browser gets the new key's cookie with the answer.
    void renew();

    // Navigation.
    Page* activePage() const { return active_.get(); }
    void moveToPage(PageClass cls);
    template <class T>
    void MoveToPage() { moveToPage(web::pageClass<T>()); }
    // The class of the page last drawn whole: the page the user came from when another fails.
    PageClass lastShown() const { return lastShown_; }
    void pageShown();  // the active page was drawn whole
    // After the active page failed to draw: makes a page active that the next request can show,
    // so that the error's links and a reload lead on. That is the page the user came from (kept
    // as it is when it is the one that failed, so its input stays), or, when that failed too or
    // there is none, the application's menu page, then its main form.
    void leaveFailedPage();
    // Ends the session after this request and sends the browser to url.
    void terminate(std::string redirectUrl);
    bool terminating() const { return terminateUrl_.has_value(); }
    const std::string& terminateUrl() const { return *terminateUrl_; }

    // The request being served (the last one when called outside a request).
    const std::string& remoteAddress() const { return remoteAddress_; }
    const std::string& userAgent() const { return userAgent_; }
    const std::string& appUrl() const { return appUrl_; }
    bool secure() const { return secure_; }
    Cookies& cookies();  // throws outside a request
    bool inRequest() const { return cookies_ != nullptr; }

    // The session's cache folder, created on first use, removed when the session ends.
    std::filesystem::path cacheDir();

    // A one-time URL for a file in the cache folder or in an application cache folder.
    // Throws std::invalid_argument for a file outside them or missing.
    std::string offerDownload(const std::filesystem::path& file, const std::string& attachmentName = {},
                              const std::string& contentType = {});
    // A URL that serves file inline (for the page's own viewers) for as long as the page with
    // pageToken is the session's active page: it works again after a reload, and stops working
    // when the session moves to another page. Same folders and failures as offerDownload.
    std::string offerView(const std::filesystem::path& file, const std::string& pageToken,
                          const std::string& contentType = {});
    // A notice for the next page the session shows.
    void notifyNext(const std::string& text, MessageKind kind = MessageKind::Information);

    // --- used by the layer ---
    std::mutex& requestMutex() { return mutex_; }
    std::string browserKey() const {
        std::lock_guard lock(keyMutex_);
        return browserKey_;
    }
    void beginRequest(const RequestInfo& info);
    void endRequest();  // frees released pages, forgets the request's cookies
    std::chrono::steady_clock::time_point lastAccess() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastAccess_.load()));
    }
    void setLastAccess(std::chrono::steady_clock::time_point t) { lastAccess_ = t.time_since_epoch().count(); }
    // Whether the idle hook ran since the session's last request (under the request mutex).
    bool idleHookDone() const { return idleHookDone_; }
    void setIdleHookDone(bool done) { idleHookDone_ = done; }
    bool ended() const { return ended_; }
    void end();  // frees pages and data and the cache folder; idempotent
    Actions takeNextPageActions();
    struct Download {
        std::filesystem::path file;
        std::string name;
        std::string contentType;
    };
    std::optional<Download> takeDownload(const std::string& token);
    // The file of a view URL, when the page that offered it is still the active page.
    std::optional<Download> findView(const std::string& token) const;

private:
    friend class Application;  // renews id_ and browserKey_ under its lock
    Application& app_;
    std::string id_;
    std::string browserKey_;
    std::unique_ptr<SessionData> data_;
    std::unique_ptr<Page> active_;
    PageClass lastShown_;
    bool recovering_ = false;  // the active page was made active by leaveFailedPage
    std::vector<std::unique_ptr<Page>> released_;
    std::optional<std::string> terminateUrl_;
    std::string remoteAddress_, userAgent_, appUrl_;
    bool secure_ = false;
    bool loggedIn_ = false;
    bool ended_ = false;
    Cookies* cookies_ = nullptr;
    std::optional<std::filesystem::path> cacheDir_;
    std::map<std::string, Download> downloads_;
    struct View {
        Download file;
        std::string pageToken;
    };
    std::map<std::string, View> views_;
    Download checkedDownload(const std::filesystem::path& file, const std::string& name,
                             const std::string& contentType) const;
    Actions nextPage_;
    std::mutex mutex_;
    mutable std::mutex keyMutex_;  // browserKey_ is read before the request mutex is taken
    std::atomic<std::chrono::steady_clock::rep> lastAccess_{0};
    std::atomic<bool> hasLoggedIn_{false};
    std::atomic<bool> idleHookDone_{false};
    // Counted against the caps of new sessions, under the application's lock of them.
    bool countedNew_ = false;
    std::string countedAddress_;
};

// The session of the request being served on this thread; throws when there is none.
Session& currentSession();
Session* currentSessionOrNull();

// The application's data object of the session being served: the body of the application's
// own UserSession(), e.g.  TIWUserSession& UserSession() { return web::sessionData<TIWUserSession>(); }
template <class T>
T& sessionData() {
    return currentSession().data<T>();
}

// Binds a session to the current thread for a scope.
class SessionScope {
public:
    explicit SessionScope(Session* s);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    Session* previous_;
};

}  // namespace web

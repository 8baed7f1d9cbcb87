/*
 * Keeps the web application's sessions: it creates them, finds them by id, ends them, and caps how
 * many may be open. Sessions live in 64 shards keyed by a hash of their id, and each shard has its
 * own mutex. Beside the shards, books_ records each live session for the caps, newPerAddress_
 * tracks sessions that have not logged in, and perUser_ tracks logged-in sessions by user.
 * createSession makes the book entry first and places the session in its shard last. finish is the
 * one path that releases a session's books, counts and key, and it does so once. Where capMutex_
 * and booksMutex_ are both held, capMutex_ is taken first. A session's request lock is only tried,
 * never waited for, before another session or the expiry thread ends it. Login page tokens and
 * browser keys are signed with pageKey_, which is drawn afresh in each process.
 */
#include "platform/web/pages/application.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>

#include <Poco/Logger.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>

#include "platform/crypto/signed_value.h"
#include "platform/web/http/answer_hold.h"
#include "platform/web/http/buffered_exchange.h"
#include "platform/web/http/cookies.h"
#include "platform/web/http/session_path.h"
#include "platform/web/pages/random.h"
#include "platform/web/routes/routes.h"

#include <openssl/crypto.h>

#include <charconv>
#include <optional>

namespace web {

namespace {
// Reasons kept for sessions a cap ended; beyond this many, older ones are forgotten.
constexpr std::size_t kMaxEndedKept = 10000;
// The theme URL can be read by any request thread while another thread sets it, so both accessors
// take this mutex.
std::mutex styleMutex;
std::string styleUrl;  // guarded by styleMutex
}  // namespace

void setStyleSheet(std::string url) {
    std::lock_guard lock(styleMutex);
    styleUrl = std::move(url);
}

// Returns a copy made under the lock, so the caller never sees a string that another thread is in
// the middle of writing.
std::string styleSheet() {
    std::lock_guard lock(styleMutex);
    return styleUrl;
}

Application::Application(AppSettings settings)
    : settings_(std::move(settings)),
      loginThrottle_(settings_.loginThrottle),
      deviceCookie_(settings_.deviceCookieKey),
      pageKey_(randomToken(32)) {
    // The ids retired before this start are lost: a cookie issued before it may be one of them.
    if (const auto lost = loginThrottle_.retiredUnreadableSince())
        deviceCookie_.distrustExpiringBefore(
            std::chrono::floor<std::chrono::seconds>(*lost + settings_.deviceCookieAge));
    // By default each process gets its own folder, named with its pid, so two servers on one
    // machine do not share cached files.
    if (settings_.cacheRoot.empty())
        settings_.cacheRoot = std::filesystem::temp_directory_path() / ("webcache-" + std::to_string(::getpid()));
    std::filesystem::create_directories(settings_.cacheRoot);
    // canonical needs the path to exist, so it runs after create_directories; the stored root is
    // absolute and has its links resolved.
    settings_.cacheRoot = std::filesystem::canonical(settings_.cacheRoot);
}

// The expiry thread is stopped first, so it cannot run expireIdle while endAllSessions finishes
// every session on this object.
Application::~Application() {
    stopExpiry();
    endAllSessions();
    std::error_code ec;
    // std::filesystem::remove does not delete a non-empty directory, and the error code keeps the
    // destructor from throwing.
    std::filesystem::remove(settings_.cacheRoot, ec);  // only when no other file is left in it
}

bool Application::loginAllows(Session& s, PageClass cls) const {
    // With no login page set, every page is allowed; the login page itself is always allowed.
    if (loginPage_.empty() || cls == loginPage_) return true;
    return loginCheck_ ? loginCheck_(s) : s.loggedIn();
}

void Application::reportTransactionLeftOpen(const std::string& where) {
    ++leftOpen_;
    if (onLeftOpen_) onLeftOpen_(where);
}

// An id always maps to the same shard, so every look-up, erase and insert of one id contends on
// the same mutex.
Application::Shard& Application::shardOf(const std::string& id) {
    return shards_[std::hash<std::string>{}(id) % kShards];
}

void Application::admitNew(const std::shared_ptr<Session>& s, const std::string& address) {
    // Each pass admits the session, refuses it, or ends one waiting session to make room: at the
    // address's cap one of that address, at the server's caps one of the address that holds the
    // most waiting sessions (so a crowd of visitors from a few addresses ends its own sessions, not
    // the login page of someone elsewhere, and cannot lock everyone else out until its sessions
    // time out). Within an address the oldest with a failed login goes first, else the oldest. A
    // session serving a request now is never ended.
    for (;;) {
        // Candidates are collected while the locks are held but ended after they are released,
        // because pushOut and finish take capMutex_ and booksMutex_ themselves.
        std::vector<std::shared_ptr<Session>> candidates;   // in the order to try
        bool ofAddress = false;
        {
            std::lock_guard lock(capMutex_);
            auto& waiting = newPerAddress_[address];
            // Entries whose session is gone are dropped first, so they do not fill the address's
            // cap.
            std::erase_if(waiting, [](const std::weak_ptr<Session>& w) { return w.expired(); });
            std::lock_guard books(booksMutex_);
            // The live sessions of one address in the order to end them.
            const auto collect = [this](const std::vector<std::weak_ptr<Session>>& of, std::size_t at_most,
                                        std::vector<std::shared_ptr<Session>>& into) {
                // Sessions that left books_ (being finished) or are no longer counted as new are
                // skipped. Within each list the waiting order, oldest first, is kept.
                std::vector<std::shared_ptr<Session>> failed, unused;
                for (const auto& w : of) {
                    auto candidate = w.lock();
                    const auto book = candidate ? books_.find(candidate.get()) : books_.end();
                    if (book == books_.end() || !candidate->countedNew_) continue;
                    (book->second.failedLogin ? failed : unused).push_back(std::move(candidate));
                }
                for (auto* list : {&failed, &unused})
                    for (auto& c : *list)
                        if (into.size() < at_most) into.push_back(std::move(c));
            };
            // Example: with maxNewSessionsPerAddress 200, the 201st session from one address finds
            // 200 waiting, and any of those 200 may be ended for it.
            if (waiting.size() >= settings_.maxNewSessionsPerAddress) {
                ofAddress = true;
                collect(waiting, waiting.size(), candidates);
            } else if (newTotal_ < settings_.maxNewSessions && total_ < settings_.maxSessions) {
                waiting.push_back(s);
                ++newTotal_;
                s->countedNew_ = true;
                s->countedAddress_ = address;
                return;
            } else {
                // The addresses holding the most waiting sessions first; among equals, the one
                // whose oldest session has been idle longest.
                struct Holder {
                    std::size_t count;
                    std::chrono::steady_clock::time_point idleSince;
                    const std::vector<std::weak_ptr<Session>>* sessions;
                };
                std::vector<Holder> holders;
                for (const auto& [key, list] : newPerAddress_) {
                    if (list.empty()) continue;
                    const auto oldest = list.front().lock();
                    // An address whose oldest entry has already expired gets the earliest time
                    // point, so among equal counts it sorts as the longest idle.
                    holders.push_back({list.size(), oldest ? oldest->lastAccess() : std::chrono::steady_clock::time_point::min(),
                                       &list});
                }
                constexpr std::size_t kTries = 16;
                // Only the first min(16, n) holders are put in order. For example, counts 5, 9 and
                // 9 give the two 9s first (the longer idle one leading), then the 5.
                const auto top = holders.begin() + static_cast<std::ptrdiff_t>(std::min(kTries, holders.size()));
                std::partial_sort(holders.begin(), top, holders.end(), [](const Holder& a, const Holder& b) {
                    return a.count != b.count ? a.count > b.count : a.idleSince < b.idleSince;
                });
                // collect stops adding once candidates reaches kTries, so at most 16 sessions are
                // tried, taken from the busiest addresses first.
                for (auto it = holders.begin(); it != top && candidates.size() < kTries; ++it)
                    collect(*it->sessions, kTries, candidates);
            }
        }
        const std::string reason =
            ofAddress ? "This session was ended because more sessions waiting for a login were opened "
                        "from your address. Please log in again."
                      : "This session was ended because the server had too many sessions waiting for a login. "
                        "Please log in again.";
        // None to end (or each serving a request now): the newcomer is refused.
        const bool madeRoom =
            std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return pushOut(c, reason, true); });
        if (!madeRoom) {
            if (ofAddress)
                throw SessionLimitReached(
                    "Too many sessions waiting for a login came from your address. Please try again in a moment.");
            // The else branch is reached when either server cap is full. The total cap is checked
            // here so the message names the cap that was reached.
            if (total_ >= settings_.maxSessions)
                throw SessionLimitReached("The server has too many sessions open. Please try again in a few minutes.");
            throw SessionLimitReached(
                "The server has too many sessions waiting for a login. Please try again in a few minutes.");
        }
    }
}

LoginThrottle::Attempt Application::beginLogin(Session& s, const std::string& database, const std::string& userName,
                                               const std::string& password) {
    LoginThrottle::Request r{database, userName, password, s.remoteAddress(), {}, {}};
    // Cookies can only be read while the session serves a request; otherwise the attempt carries
    // no device.
    if (s.inRequest()) {
        const std::string cookie = s.cookies().get(settings_.deviceCookie);
        r.device = deviceCookie_.deviceOf(cookie, userName);
        // A cookie that names another user still identifies its device, which is passed on as
        // otherDevice.
        if (r.device.empty()) r.otherDevice = deviceCookie_.deviceOfAnyUser(cookie);
    }
    return loginThrottle_.begin(r);
}

std::string Application::loginWaitNow(const std::string& userName, const Cookies& cookies, const std::string& address) {
    // Used before any session exists, so the device is read straight from the request's cookies.
    return loginThrottle_.waitNow(userName, address, deviceCookie_.deviceOf(cookies.get(settings_.deviceCookie), userName));
}

void Application::loginSucceeded(Session& s, LoginThrottle::Attempt& attempt, const std::string& userName) {
    // Each success issues a new device id, expiring deviceCookieAge from now, and only while the
    // response's cookies can still be set.
    if (deviceCookie_.enabled() && s.inRequest()) {
        CookieOptions o;
        o.maxAge = settings_.deviceCookieAge;
        s.cookies().set(settings_.deviceCookie,
                        deviceCookie_.issue(userName, DeviceCookie::newDeviceId(),
                                            std::chrono::system_clock::now() + settings_.deviceCookieAge),
                        o);
    }
    attempt.succeeded();
}

void Application::releaseNew(Session& s) {
    std::lock_guard lock(capMutex_);
    // countedNew_ makes this run once per session, whether it is reached from login, finish or
    // createSession's undo.
    if (!s.countedNew_) return;
    s.countedNew_ = false;
    auto it = newPerAddress_.find(s.countedAddress_);
    if (it != newPerAddress_.end()) {
        // Expired entries of the same address are removed on the way. An emptied address is erased
        // so the map does not keep every address ever seen.
        std::erase_if(it->second, [&s](const std::weak_ptr<Session>& w) {
            const auto p = w.lock();
            return !p || p.get() == &s;
        });
        if (it->second.empty()) newPerAddress_.erase(it);
    }
    --newTotal_;
}

void Application::countLogin(Session& s, const std::string& user) {
    std::shared_ptr<Session> self;
    {
        auto& shard = shardOf(s.id_);
        std::lock_guard lock(shard.mutex);
        auto it = shard.sessions.find(s.id_);
        // The session counts only if it is still in its shard under its current id. A session that
        // has already been ended or pushed out is ignored.
        if (it != shard.sessions.end() && it->second.get() == &s) self = it->second;
    }
    if (!self || user.empty()) return;
    {
        std::lock_guard lock(booksMutex_);
        auto book = books_.find(&s);
        // A non-empty user in the book means this session was counted already, so a second call
        // does nothing.
        if (book == books_.end() || !book->second.user.empty()) return;   // gone, or counted already
        book->second.user = user;
    }
    std::vector<std::shared_ptr<Session>> others;
    {
        std::lock_guard lock(usersMutex_);
        auto& mine = perUser_[user];
        mine.push_back(self);
        for (const auto& w : mine)
            if (auto p = w.lock(); p && p != self) others.push_back(std::move(p));
    }
    {
        std::lock_guard lock(booksMutex_);   // sessions being finished no longer count
        // Sessions already removed from books_ are being finished and do not take a place under
        // the cap.
        std::erase_if(others, [this](const auto& p) { return !books_.count(p.get()); });
    }
    // Example: with maxSessionsPerUser 20 and 20 other live sessions, 21 > 20, so over is 1 and
    // one session, the one idle longest, must go.
    if (others.size() + 1 <= settings_.maxSessionsPerUser) return;
    // Ascending lastAccess puts the session idle longest first.
    std::sort(others.begin(), others.end(),
              [](const auto& a, const auto& b) { return a->lastAccess() < b->lastAccess(); });
    std::size_t over = others.size() + 1 - settings_.maxSessionsPerUser;
    for (const auto& old : others) {
        if (over == 0) break;
        // A session in a request now is in use: the next idle one goes instead.
        if (pushOut(old, "This session was ended because you logged in again and had " +
                             std::to_string(settings_.maxSessionsPerUser) +
                             " sessions open, the most one user may have. This one was idle longest."))
            --over;
    }
}

void Application::noteFailedLogin(Session& s) {
    // Holds the answer back, so a wrong password takes at least failedLoginAnswerAfter however
    // fast it was found.
    holdAnswer(settings_.failedLoginAnswerAfter);
    std::lock_guard lock(booksMutex_);
    // failedLogin makes admitNew's collect offer this session before waiting sessions that never
    // tried to log in.
    if (auto book = books_.find(&s); book != books_.end()) book->second.failedLogin = true;
}

void Application::releaseUser(const std::string& user, const Session& s) {
    if (user.empty()) return;
    std::lock_guard lock(usersMutex_);
    auto it = perUser_.find(user);
    if (it == perUser_.end()) return;
    std::erase_if(it->second, [&s](const std::weak_ptr<Session>& w) {
        const auto p = w.lock();
        return !p || p.get() == &s;
    });
    // An emptied user is erased so perUser_ does not grow with every user who ever logged in.
    if (it->second.empty()) perUser_.erase(it);
}

bool Application::pushOut(const std::shared_ptr<Session>& s, const std::string& reason, bool onlyWaiting) {
    // A session in the middle of a request is never waited for: the caller tries the next
    // candidate instead.
    std::unique_lock request(s->requestMutex(), std::try_to_lock);
    if (!request.owns_lock()) return false;
    if (onlyWaiting) {
        // It may have logged in since it was chosen; with its request lock held it cannot now.
        std::lock_guard lock(capMutex_);
        if (!s->countedNew_) return false;
    }
    // The id is copied because renewSession may replace s->id_ once the request lock is let go.
    const std::string id = s->id_;
    {
        auto& shard = shardOf(id);
        std::lock_guard lock(shard.mutex);
        auto it = shard.sessions.find(id);
        // Only the entry that still points to this session is erased; the id may already belong to
        // a renewed entry.
        if (it != shard.sessions.end() && it->second == s) shard.sessions.erase(it);
    }
    {
        std::lock_guard lock(endedMutex_);
        if (ended_.size() >= kMaxEndedKept) ended_.erase(ended_.begin());
        // The reason is shown when the ended session's id is next used, until expireIdle drops it
        // after sessionTimeout.
        ended_[id] = {reason, std::chrono::steady_clock::now()};
    }
    // finish takes the session's request lock itself, so this lock is let go first.
    request.unlock();
    finish(s);
    return true;
}

bool Application::chargeUpload(const Session& s, std::uint64_t bytes, std::chrono::steady_clock::time_point now) {
    std::string user;
    {
        std::lock_guard lock(booksMutex_);
        const auto book = books_.find(&s);
        // A session that never logged in is charged under its own id, so it has a quota of its
        // own.
        user = book == books_.end() || book->second.user.empty() ? "session:" + s.id_ : book->second.user;
    }
    std::lock_guard lock(uploadsMutex_);
    // Users whose uploads all lie outside the period are forgotten on the way.
    for (auto it = uploads_.begin(); it != uploads_.end();) {
        std::erase_if(it->second, [&](const auto& u) { return now - u.first >= settings_.uploadQuotaPeriod; });
        // Every user's entries older than the period are pruned. An emptied user is erased, except
        // the one being charged, whose entry mine refers to next.
        it = it->second.empty() && it->first != user ? uploads_.erase(it) : std::next(it);
    }
    auto& mine = uploads_[user];
    std::uint64_t used = 0;
    for (const auto& u : mine) used += u.second;
    // bytes is compared with the quota first, so quota minus bytes cannot wrap. Example: quota 2
    // GiB, used 1.5 GiB, a 0.6 GiB upload gives 1.5 > 1.4, so it is refused.
    if (bytes > settings_.uploadQuotaBytes || used > settings_.uploadQuotaBytes - bytes) {
        // A refused first upload leaves no empty entry behind.
        if (mine.empty()) uploads_.erase(user);
        return false;
    }
    mine.emplace_back(now, bytes);
    return true;
}

std::string Application::endedReason(const std::string& id) const {
    std::lock_guard lock(endedMutex_);
    auto it = ended_.find(id);
    // An empty string means no reason is kept for this id.
    return it == ended_.end() ? std::string() : it->second.first;
}

void Application::sessionLoggedIn(Session& s) {
    // Set before releaseNew, so expireIdle applies sessionTimeout to this session from now on.
    s.hasLoggedIn_ = true;
    releaseNew(s);
}

void Application::addBrowserKey(const std::string& key) {
    std::lock_guard lock(keysMutex_);
    // Counted, because after renewSession several sessions of one browser may share a key.
    ++browserKeys_[key];
}

void Application::removeBrowserKey(const std::string& key) {
    std::lock_guard lock(keysMutex_);
    auto it = browserKeys_.find(key);
    // The key is forgotten only when its last session lets it go.
    if (it != browserKeys_.end() && --it->second == 0) browserKeys_.erase(it);
}

std::shared_ptr<Session> Application::createSession(const std::string& browserKey, const RequestInfo& info) {
    auto s = std::make_shared<Session>(*this, randomToken(20), browserKey);
    {
        std::lock_guard lock(booksMutex_);
        // The book is made before admitNew, because pushOut and finish act only on sessions that
        // have a book.
        books_.emplace(s.get(), Book{});
    }
    try {
        admitNew(s, info.remoteAddress);
    } catch (...) {
        std::lock_guard lock(booksMutex_);
        books_.erase(s.get());
        // Refused: the book is removed so nothing counts the session, and SessionLimitReached
        // reaches the caller.
        throw;
    }
    ++total_;
    try {
        // The start hook runs under the session's request lock, so nothing can push the session
        // out while the hook runs.
        std::lock_guard lock(s->requestMutex());
        s->beginRequest(info);
        if (onStart_) {
            SessionScope scope(s.get());
            onStart_(*s);
        }
        s->endRequest();
    } catch (...) {
        // A throwing start hook undoes the new-session count, the total and the book, in that
        // order.
        releaseNew(*s);
        --total_;
        std::lock_guard lock(booksMutex_);
        books_.erase(s.get());
        throw;
    }
    addBrowserKey(s->browserKey());
    auto& shard = shardOf(s->id());
    std::lock_guard lock(shard.mutex);
    // The session goes into its shard last, so no other request can find it before it has started
    // and its key is counted.
    shard.sessions[s->id()] = s;
    return s;
}

std::shared_ptr<Session> Application::findSession(const std::string& id) {
    auto& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    auto it = shard.sessions.find(id);
    // nullptr for an unknown id, including a session that has ended or been renewed away.
    return it == shard.sessions.end() ? nullptr : it->second;
}

namespace {

// A field of a small form-encoded body; empty for a larger one (it is read on an I/O thread) or one
// that does not parse.
std::string postedField(const BufferedRequest& r, const std::string& name) {
    // Bodies over 4 KiB give an empty field, so this never parses a large body. An HTMLForm parse
    // error also gives an empty field.
    constexpr std::size_t kMaxBody = 4096;
    const std::string body = r.body();
    if (body.empty() || body.size() > kMaxBody) return {};
    try {
        Poco::Net::HTMLForm form;
        form.read(body);
        return form.get(name, "");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::string Application::aheadTurn(const Poco::Net::HTTPServerRequest& r) {
    // No session is bound here, so cookies are parsed straight from the request's header.
    const Cookies cookies(parseCookieHeader(r.get("Cookie", "")), r.secure());
    const auto at = sessionPath(r.getURI());
    // A URI that is not a session path gets no turn.
    if (!at) return {};
    const std::string id(at->id);
    const std::string key = cookies.get(settings_.browserCookie);
    // A login page id names no session in the shards, so no look-up is made for it.
    if (!key.empty() && !id.starts_with(routes::kLoginPagePrefix)) {
        // Compared under the shard's lock: the session is neither kept alive nor ended here.
        auto& shard = shardOf(id);
        std::lock_guard lock(shard.mutex);
        auto it = shard.sessions.find(id);
        // The session's turn is "s." followed by its id.
        if (it != shard.sessions.end() && sameSecret(key, it->second->browserKey())) return "s." + id;
    }
    // A device cookie goes ahead for a login of its own name from a login page, as the login
    // throttle's trusted lane does (not retired, budget left), and for nothing else: shown with
    // another name it is a failure of its device, and its budget soon ends that.
    if (!id.starts_with(routes::kLoginPagePrefix) || r.getMethod() != Poco::Net::HTTPRequest::HTTP_POST ||
        settings_.loginNameControl.empty())
        return {};
    // Only a buffered request has a body that can be read here; any other gets no turn.
    const auto* buffered = dynamic_cast<const BufferedRequest*>(&r);
    if (!buffered) return {};
    const std::string device = deviceCookie_.deviceOf(cookies.get(settings_.deviceCookie),
                                                      postedField(*buffered, "v." + settings_.loginNameControl));
    // The device's turn is "d." followed by its device, and only while the throttle trusts that
    // device.
    return !device.empty() && loginThrottle_.deviceTrusted(device) ? "d." + device : std::string();
}

std::shared_ptr<Session> Application::detachedSession(const std::string& browserKey, const RequestInfo& info) {
    // This session never enters books_, a shard or any count. finish would return at once for it,
    // so no cap or key is touched.
    auto s = std::make_shared<Session>(*this, randomToken(20), browserKey);
    s->beginRequest(info);
    if (onStart_) {
        SessionScope scope(s.get());
        onStart_(*s);
    }
    s->endRequest();
    return s;
}

namespace {

// The signed text: "lp1|<expiry, seconds since the epoch>|<browser key>". The key the token was
// drawn for, while the token holds.
std::optional<std::string> loginPageKeyOf(const std::string& pageKey, const std::string& token) {
    const auto text = crypto::verifySignedValue(pageKey, token);
    // The signed text must start with "lp1|"; anything else, or a bad signature, yields nullopt.
    if (!text || text->rfind("lp1|", 0) != 0) return std::nullopt;
    const auto bar = text->find('|', 4);
    if (bar == std::string::npos) return std::nullopt;
    long long seconds = 0;
    // The expiry is the decimal number between the prefix and the next bar; if it does not parse,
    // there is no key.
    if (std::from_chars(text->data() + 4, text->data() + bar, seconds).ec != std::errc()) return std::nullopt;
    // A token whose expiry is now or earlier no longer holds.
    if (std::chrono::system_clock::time_point(std::chrono::seconds(seconds)) <= std::chrono::system_clock::now())
        return std::nullopt;
    // Everything after the second bar is the browser key, so a key containing bars comes back
    // whole.
    return text->substr(bar + 1);
}

// A browser key of newBrowserKey: 16 random hex digits and the first 16 of their HMAC.
constexpr std::size_t kKeyHalf = 16;
std::string browserKeyMac(const std::string& pageKey, std::string_view random) {
    static const char* digits = "0123456789abcdef";
    // The "bk1|" prefix keeps these MACs apart from the "lp1|" text of login page tokens signed
    // with the same key.
    const std::string mac = crypto::hmacSha256(pageKey, "bk1|" + std::string(random));
    std::string hex;
    // The first 8 bytes of the MAC become 16 lowercase hex digits, high nibble first; for example,
    // the byte 0xa3 gives "a3".
    for (std::size_t i = 0; i < kKeyHalf / 2; ++i) {
        hex += digits[static_cast<unsigned char>(mac[i]) >> 4];
        hex += digits[static_cast<unsigned char>(mac[i]) & 15];
    }
    return hex;
}

}  // namespace

std::string Application::loginPageToken(const std::string& browserKey) const {
    const auto expires = std::chrono::system_clock::now() + settings_.loginPageAge;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
    // The token embeds its expiry and the browser key, so checking it needs no state on the
    // server.
    return crypto::signValue(pageKey_, "lp1|" + std::to_string(seconds) + "|" + browserKey);
}

bool Application::loginPageTokenFor(const std::string& token, const std::string& browserKey) const {
    const auto bound = loginPageKeyOf(pageKey_, token);
    // An empty key never matches, even when the token was drawn for an empty key.
    return bound && !browserKey.empty() && *bound == browserKey;
}

bool Application::loginPagePostHolds(const std::string& token, const std::string& browserKey) const {
    const auto bound = loginPageKeyOf(pageKey_, token);
    // Also holds when the browser has since logged in from another tab and shows the key of a live
    // session.
    return bound && !browserKey.empty() && (*bound == browserKey || issuedBrowserKey(browserKey));
}

std::string Application::newBrowserKey() const {
    const std::string random = randomToken(kKeyHalf / 2);
    // knownBrowserKey recognises such a key by its length of 2 × kKeyHalf, recomputing the MAC
    // over its first kKeyHalf characters.
    return random + browserKeyMac(pageKey_, random);
}

bool Application::knownBrowserKey(const std::string& key) const {
    if (key.size() == 2 * kKeyHalf) {
        const std::string mac = browserKeyMac(pageKey_, std::string_view(key).substr(0, kKeyHalf));
        // CRYPTO_memcmp takes the same time wherever the bytes differ.
        if (CRYPTO_memcmp(mac.data(), key.data() + kKeyHalf, kKeyHalf) == 0) return true;
    }
    return issuedBrowserKey(key);
}

bool Application::issuedBrowserKey(const std::string& key) const {
    if (key.empty()) return false;
    std::lock_guard lock(keysMutex_);
    return browserKeys_.count(key) > 0;
}

void Application::renewSession(Session& s) {
    std::shared_ptr<Session> keep;
    {
        auto& old = shardOf(s.id_);
        std::lock_guard lock(old.mutex);
        auto it = old.sessions.find(s.id_);
        // The entry is taken out under the old id, and only if it is this session; it is put back
        // under the new id below.
        if (it != old.sessions.end() && it->second.get() == &s) {
            keep = it->second;
            old.sessions.erase(it);
        }
    }
    const std::string oldKey = s.browserKey();
    s.id_ = randomToken(20);
    // A browser logged in from another tab already: the sessions share its key (the browser holds
    // one), and the new session id alone is what nobody could have known before.
    bool shared = false;
    {
        std::lock_guard lock(keysMutex_);
        const auto it = browserKeys_.find(oldKey);
        // Shared only when the session was live and its key counts more than one session.
        shared = keep && it != browserKeys_.end() && it->second > 1;
    }
    if (!shared) {
        std::lock_guard keyLock(s.keyMutex_);
        s.browserKey_ = randomToken(16);
    }
    if (keep) {
        if (!shared) {
            // The count moves from the old key to the new one, so issuedBrowserKey stops accepting
            // the old key once no session holds it.
            removeBrowserKey(oldKey);
            addBrowserKey(s.browserKey());
        }
        auto& fresh = shardOf(s.id_);
        std::lock_guard lock(fresh.mutex);
        fresh.sessions[s.id_] = keep;
    }
    sessionLoggedIn(s);
    // The browser receives the new key in the same response, when the session has cookies to set.
    if (s.cookies_) s.cookies_->set(settings_.browserCookie, s.browserKey(), CookieOptions{});
}

void Application::finish(const std::shared_ptr<Session>& s) {
    std::string user;
    {
        std::lock_guard lock(booksMutex_);
        auto book = books_.find(s.get());
        // The book is the once-only marker: a session already finished, or one that never had a
        // book, returns here.
        if (book == books_.end()) return;   // finished already
        user = std::move(book->second.user);
        books_.erase(book);
    }
    releaseNew(*s);
    releaseUser(user, *s);
    --total_;
    removeBrowserKey(s->browserKey());
    // The session is ended under its request lock, so it never ends while one of its requests
    // runs.
    std::lock_guard lock(s->requestMutex());
    s->end();
}

void Application::endSession(const std::string& id) {
    std::shared_ptr<Session> s;
    {
        auto& shard = shardOf(id);
        std::lock_guard lock(shard.mutex);
        auto it = shard.sessions.find(id);
        if (it == shard.sessions.end()) return;
        s = it->second;
        // The session is removed from its shard under the shard lock, but finished after that lock
        // is let go.
        shard.sessions.erase(it);
    }
    finish(s);
}

std::size_t Application::sessionCount() const {
    std::size_t n = 0;
    // Each shard is locked in turn, so the sum is not a snapshot of all shards at one moment.
    for (const auto& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        n += shard.sessions.size();
    }
    return n;
}

std::size_t Application::expireIdle(std::chrono::steady_clock::time_point now) {
    // Example: with sessionTimeout 600 s and newSessionTimeout 120 s, a session that never logged
    // in ends after 120 s idle, and a logged-in one after 600 s.
    const auto newTimeout = std::min(settings_.newSessionTimeout, settings_.sessionTimeout);
    {
        std::lock_guard lock(endedMutex_);
        std::erase_if(ended_, [&](const auto& e) { return now - e.second.second > settings_.sessionTimeout; });
    }
    std::size_t count = 0;
    for (auto& shard : shards_) {
        std::vector<std::shared_ptr<Session>> expired, idle;
        {
            std::lock_guard lock(shard.mutex);
            for (auto it = shard.sessions.begin(); it != shard.sessions.end();) {
                auto& s = it->second;
                const auto idleLimit = [&] { return s->hasLoggedIn() ? settings_.sessionTimeout : newTimeout; };
                // try_lock skips a session that is serving a request, leaving it for a later
                // round.
                if (now - s->lastAccess() > idleLimit() && s->requestMutex().try_lock()) {
                    // Held: no request of the session can start on it now; re-check under the lock.
                    if (now - s->lastAccess() > idleLimit()) {
                        // Unlocked before finish, which takes the same request lock.
                        s->requestMutex().unlock();
                        expired.push_back(s);
                        it = shard.sessions.erase(it);
                        continue;
                    }
                    s->requestMutex().unlock();
                }
                if (onIdle_ && settings_.idleHookAfter.count() > 0 && !s->idleHookDone() &&
                    now - s->lastAccess() > settings_.idleHookAfter)
                    idle.push_back(s);
                ++it;
            }
        }
        // Finished outside the shard lock, because finish takes other locks and the session's
        // request lock.
        for (auto& s : expired) finish(s);
        count += expired.size();
        runIdleHooks(idle, now);
    }
    return count;
}

void Application::runIdleHooks(const std::vector<std::shared_ptr<Session>>& idle, std::chrono::steady_clock::time_point now) {
    for (const auto& s : idle) {
        // A session serving a request now is not idle; it is looked at again on the next round.
        std::unique_lock request(s->requestMutex(), std::try_to_lock);
        // Each condition is checked again under the request lock, since a request may have run
        // since the session was picked.
        if (!request.owns_lock() || s->ended() || s->idleHookDone() || now - s->lastAccess() <= settings_.idleHookAfter)
            continue;
        // Marked done before the hook runs, so a hook that throws is not run again on every round.
        s->setIdleHookDone(true);
        SessionScope bound(s.get());
        try {
            onIdle_(*s);
        } catch (const std::exception& e) {
            Poco::Logger::get("web").error(std::string("session idle hook: ") + e.what());
        }
    }
}

void Application::endAllSessions() {
    for (auto& shard : shards_) {
        std::unordered_map<std::string, std::shared_ptr<Session>> all;
        {
            std::lock_guard lock(shard.mutex);
            // The shard is emptied under its lock, and its sessions are finished outside it.
            all.swap(shard.sessions);
        }
        for (auto& [id, s] : all) finish(s);
    }
}

void Application::startExpiry() {
    // A second call while the thread runs does nothing.
    if (expiry_.joinable()) return;
    stop_ = false;
    expiry_ = std::thread([this] {
        // Example: min(600 s, 120 s) / 4 = 30 s, which is clamped to 5000 ms. Very short time-outs
        // are held at no less than 100 ms.
        auto interval = std::clamp<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(
                std::min(settings_.sessionTimeout, settings_.newSessionTimeout)) / 4,
            std::chrono::milliseconds(100), std::chrono::milliseconds(5000));
        // Freed memory stays with the allocator (each worker thread's arena keeps what it freed),
        // so after a burst of work the process would keep its peak size. It goes back to the
        // system when the server falls quiet (a round without a request), at least once a minute
        // while requests keep coming, and when many sessions ended at once.
        std::uint64_t seen = requests_.load(), trimmed = seen;
        auto lastTrim = std::chrono::steady_clock::now();
        std::unique_lock lock(cvMutex_);
        // The loop waits out each interval and stops as soon as stop_ is set.
        while (!cv_.wait_for(lock, interval, [this] { return stop_; })) {
            lock.unlock();
            try {
                const std::size_t ended = expireIdle();
                const std::uint64_t served = requests_.load();
                const auto now = std::chrono::steady_clock::now();
                // served == seen means no request came this round, and served != trimmed means
                // there was work since the last trim. Ending 64 or more sessions at once triggers
                // a trim by itself.
                if (ended >= 64 || (served != trimmed && (served == seen || now - lastTrim >= std::chrono::minutes(1)))) {
                    malloc_trim(0);
                    trimmed = served;
                    lastTrim = now;
                }
                seen = served;
            } catch (const std::exception& e) {
                Poco::Logger::get("web").error(std::string("session expiry: ") + e.what());
            }
            lock.lock();
        }
    });
}

void Application::stopExpiry() {
    {
        // stop_ is set under cvMutex_, so the wait's predicate cannot miss it between its check
        // and its sleep.
        std::lock_guard lock(cvMutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (expiry_.joinable()) expiry_.join();
}

void Application::runEndHook(Session& s) {
    if (!onEnd_) return;
    // An exception derived from std::exception is logged and not passed on, so ending a session
    // goes on after a failing hook.
    try {
        onEnd_(s);
    } catch (const std::exception& e) {
        Poco::Logger::get("web").error(std::string("session end hook: ") + e.what());
    }
}

}  // namespace web

/*
 * Keeps the live sessions in 64 shards chosen by a hash of the id, each shard with its own mutex,
 * and tracks two more things beside them: a counted set of browser keys, and the sessions that
 * never logged in, counted by address and in total. createSession admits a session against those
 * caps, runs the start hook under the session's request lock, and only then publishes it in its
 * shard. endSession, expireIdle and endAllSessions first take a session out of its shard and only
 * afterwards call finish, so no shard lock is held while a session ends. A background thread runs
 * expireIdle between startExpiry and stopExpiry.
 */
#include "platform/web/application.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>

#include <Poco/Logger.h>

#include "platform/web/random.h"

namespace web {

namespace {
std::mutex styleMutex;
std::string styleUrl;  // guarded by styleMutex
}  // namespace

void setStyleSheet(std::string url) {
    std::lock_guard lock(styleMutex);
    styleUrl = std::move(url);
}

std::string styleSheet() {
    std::lock_guard lock(styleMutex);
    return styleUrl;
}

Application::Application(AppSettings settings) : settings_(std::move(settings)) {
    // With no configured root, the cache goes under the temp folder and is named by process id, so
    // two servers running at once on one host use different folders.
    if (settings_.cacheRoot.empty())
        settings_.cacheRoot = std::filesystem::temp_directory_path() / ("webcache-" + std::to_string(::getpid()));
    std::filesystem::create_directories(settings_.cacheRoot);
    // canonical needs the folder to exist, so create_directories must come before it; the stored
    // root is absolute, with links resolved.
    settings_.cacheRoot = std::filesystem::canonical(settings_.cacheRoot);
}

Application::~Application() {
    // The expiry thread captures this object, so it is joined before the sessions end and before
    // the members are destroyed.
    stopExpiry();
    endAllSessions();
    std::error_code ec;
    std::filesystem::remove(settings_.cacheRoot, ec);  // only when no other file is left in it
}

bool Application::loginAllows(Session& s, PageClass cls) const {
    // With no login page set, every page is allowed, and the login page itself is always allowed;
    // otherwise a custom check decides if one is set, else Session::loggedIn.
    if (loginPage_.empty() || cls == loginPage_) return true;
    return loginCheck_ ? loginCheck_(s) : s.loggedIn();
}

void Application::reportTransactionLeftOpen(const std::string& where) {
    ++leftOpen_;
    if (onLeftOpen_) onLeftOpen_(where);
}

Application::Shard& Application::shardOf(const std::string& id) {
    // The same id always hashes to the same shard, which findSession, renewSession and endSession
    // rely on to find what createSession stored.
    return shards_[std::hash<std::string>{}(id) % kShards];
}

void Application::admitNew(const std::shared_ptr<Session>& s, const std::string& address) {
    // At the cap of the server, the oldest session that never logged in ends for the newcomer: a
    // burst of visitors then cannot lock everyone else out until its sessions time out.
    for (;;) {
        // Each pass of the loop either admits the session, throws, or evicts one never-logged-in
        // session and tries again. Eviction runs outside capMutex_ because finish takes that lock
        // again through releaseNew.
        std::shared_ptr<Session> oldest;
        {
            std::lock_guard lock(capMutex_);
            auto it = newPerAddress_.find(address);
            // The per-address cap is checked first and is never relieved by eviction. For example,
            // with 200 allowed, the 201st unlogged session from one address throws even when the
            // server total is low.
            if (it != newPerAddress_.end() && it->second >= settings_.maxNewSessionsPerAddress)
                throw SessionLimitReached(
                    "Too many sessions waiting for a login were opened from your address. Please log in with one "
                    "of them or try again in a few minutes.");
            if (newTotal_ < settings_.maxNewSessions) {
                ++newPerAddress_[address];
                ++newTotal_;
                s->countedNew_ = true;
                s->countedAddress_ = address;
                newOrder_.push_back(s);
                // Sessions that logged in or ended leave the order lazily; keep it near the count.
                if (newOrder_.size() > 2 * newTotal_ + 64)
                    newOrder_.erase(std::remove_if(newOrder_.begin(), newOrder_.end(),
                                                   [](const std::weak_ptr<Session>& w) {
                                                       auto p = w.lock();
                                                       return !p || !p->countedNew_;
                                                   }),
                                    newOrder_.end());
                return;
            }
            // Takes the oldest admitted entry and skips those whose session has ended or no longer
            // counts as new. A popped session leaves the queue even if ending it is then declined.
            while (!oldest && !newOrder_.empty()) {
                oldest = newOrder_.front().lock();
                newOrder_.pop_front();
                if (oldest && !oldest->countedNew_) oldest.reset();
            }
        }
        if (!oldest)
            throw SessionLimitReached(
                "The server has too many sessions waiting for a login. Please try again in a few minutes.");
        // If endNeverLoggedIn declines (the session is busy, has logged in or was already
        // removed), the loop tries again with the next oldest entry.
        endNeverLoggedIn(oldest);
    }
}

void Application::endNeverLoggedIn(const std::shared_ptr<Session>& s) {
    {
        auto& shard = shardOf(s->id());
        std::lock_guard lock(shard.mutex);
        auto it = shard.sessions.find(s->id());
        // Only the very session registered under this id is ended; if it is gone or was replaced,
        // nothing happens.
        if (it == shard.sessions.end() || it->second != s) return;
        // A session serving a request (perhaps its login) is left alone.
        std::unique_lock busy(s->requestMutex(), std::try_to_lock);
        if (!busy || s->hasLoggedIn()) return;
        shard.sessions.erase(it);
    }
    finish(s);
}

void Application::releaseNew(Session& s) {
    std::lock_guard lock(capMutex_);
    // countedNew_ makes the release happen only once, although sessionLoggedIn, finish and the
    // failure path of createSession may each call it for one session.
    if (!s.countedNew_) return;
    s.countedNew_ = false;
    auto it = newPerAddress_.find(s.countedAddress_);
    // An address's entry is dropped when its count reaches zero, so the map holds only addresses
    // that currently have unlogged sessions.
    if (it != newPerAddress_.end() && --it->second == 0) newPerAddress_.erase(it);
    --newTotal_;
}

void Application::sessionLoggedIn(Session& s) {
    s.hasLoggedIn_ = true;
    releaseNew(s);
}

void Application::addBrowserKey(const std::string& key) {
    std::lock_guard lock(keysMutex_);
    // The keys are counted rather than kept as a set because the caller supplies the key, so
    // several live sessions may share one. A key stays issued until the last of them ends.
    ++browserKeys_[key];
}

void Application::removeBrowserKey(const std::string& key) {
    std::lock_guard lock(keysMutex_);
    auto it = browserKeys_.find(key);
    if (it != browserKeys_.end() && --it->second == 0) browserKeys_.erase(it);
}

std::shared_ptr<Session> Application::createSession(const std::string& browserKey, const RequestInfo& info) {
    auto s = std::make_shared<Session>(*this, randomToken(20), browserKey);
    // Admission comes before any hook runs, so a full server throws before any work is done for
    // the newcomer.
    admitNew(s, info.remoteAddress);
    try {
        std::lock_guard lock(s->requestMutex());
        s->beginRequest(info);
        if (onStart_) {
            SessionScope scope(s.get());
            onStart_(*s);
        }
        s->endRequest();
    } catch (...) {
        releaseNew(*s);
        throw;
    }
    // The session is published only after its start hook succeeds, so findSession never returns a
    // session that has not finished starting.
    addBrowserKey(s->browserKey());
    auto& shard = shardOf(s->id());
    std::lock_guard lock(shard.mutex);
    shard.sessions[s->id()] = s;
    return s;
}

std::shared_ptr<Session> Application::findSession(const std::string& id) {
    auto& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    auto it = shard.sessions.find(id);
    return it == shard.sessions.end() ? nullptr : it->second;
}

bool Application::issuedBrowserKey(const std::string& key) const {
    // An empty key never counts as issued, even if an empty key was recorded.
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
        // The session is taken out only when it is registered under its current id. A session that
        // is not registered still gets a new id and key, but is not published again.
        if (it != old.sessions.end() && it->second.get() == &s) {
            keep = it->second;
            old.sessions.erase(it);
        }
    }
    // The old key is read before it is replaced, so its count can be dropped.
    const std::string oldKey = s.browserKey();
    s.id_ = randomToken(20);
    {
        std::lock_guard keyLock(s.keyMutex_);
        s.browserKey_ = randomToken(16);
    }
    if (keep) {
        removeBrowserKey(oldKey);
        addBrowserKey(s.browserKey());
        auto& fresh = shardOf(s.id_);
        std::lock_guard lock(fresh.mutex);
        // The session is published under its new id; the old id no longer finds it.
        fresh.sessions[s.id_] = std::move(keep);
    }
    sessionLoggedIn(s);
    // The new browser key is sent to the browser only when the session currently has a cookie jar.
    if (s.cookies_) s.cookies_->set(settings_.browserCookie, s.browserKey(), CookieOptions{});
}

void Application::finish(const std::shared_ptr<Session>& s) {
    // The counts and the key are released first. end then runs under the request lock, so it waits
    // for any request in progress.
    releaseNew(*s);
    removeBrowserKey(s->browserKey());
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
        shard.sessions.erase(it);
    }
    finish(s);
}

std::size_t Application::sessionCount() const {
    std::size_t n = 0;
    for (const auto& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        n += shard.sessions.size();
    }
    return n;
}

std::size_t Application::expireIdle(std::chrono::steady_clock::time_point now) {
    // For example, newSessionTimeout 120 s and sessionTimeout 600 s give 120 s; 900 s and 600 s
    // would give 600 s.
    const auto newTimeout = std::min(settings_.newSessionTimeout, settings_.sessionTimeout);
    std::size_t count = 0;
    for (auto& shard : shards_) {
        std::vector<std::shared_ptr<Session>> expired;
        {
            std::lock_guard lock(shard.mutex);
            for (auto it = shard.sessions.begin(); it != shard.sessions.end();) {
                auto& s = it->second;
                const auto idleLimit = [&] { return s->hasLoggedIn() ? settings_.sessionTimeout : newTimeout; };
                // Sessions serving a request fail try_lock and are looked at again on a later
                // pass; all of this happens under the shard lock.
                if (now - s->lastAccess() > idleLimit() && s->requestMutex().try_lock()) {
                    // Held: no request of the session can start on it now; re-check under the lock.
                    if (now - s->lastAccess() > idleLimit()) {
                        s->requestMutex().unlock();
                        expired.push_back(s);
                        it = shard.sessions.erase(it);
                        continue;
                    }
                    s->requestMutex().unlock();
                }
                ++it;
            }
        }
        // Expired sessions are ended after the shard lock is released, so end hooks never block
        // look-ups in this shard.
        for (auto& s : expired) finish(s);
        count += expired.size();
    }
    return count;
}

void Application::endAllSessions() {
    for (auto& shard : shards_) {
        std::unordered_map<std::string, std::shared_ptr<Session>> all;
        {
            std::lock_guard lock(shard.mutex);
            // Swapping empties the shard under its lock; the sessions are then ended outside the
            // lock.
            all.swap(shard.sessions);
        }
        for (auto& [id, s] : all) finish(s);
    }
}

void Application::startExpiry() {
    // A second call while the thread is running does nothing.
    if (expiry_.joinable()) return;
    stop_ = false;
    expiry_ = std::thread([this] {
        // For example, time-outs of 600 s and 120 s give 30 s, clamped to 5 s; a shortest time-out
        // of 200 ms gives 50 ms, raised to 100 ms.
        auto interval = std::clamp<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(
                std::min(settings_.sessionTimeout, settings_.newSessionTimeout)) / 4,
            std::chrono::milliseconds(100), std::chrono::milliseconds(5000));
        std::unique_lock lock(cvMutex_);
        // The predicate form returns as soon as stop_ is set. The lock is dropped during each
        // pass, so stopExpiry can set stop_ without waiting for expireIdle to finish.
        while (!cv_.wait_for(lock, interval, [this] { return stop_; })) {
            lock.unlock();
            try {
                // Hand the memory of many ended sessions back to the system.
                if (expireIdle() >= 64) malloc_trim(0);
            } catch (const std::exception& e) {
                // A failed pass is logged and the thread carries on with the next interval.
                Poco::Logger::get("web").error(std::string("session expiry: ") + e.what());
            }
            lock.lock();
        }
    });
}

void Application::stopExpiry() {
    {
        std::lock_guard lock(cvMutex_);
        stop_ = true;
    }
    cv_.notify_all();
    // join waits for a pass that is running to end. stop_ stays true until startExpiry resets it.
    if (expiry_.joinable()) expiry_.join();
}

void Application::runEndHook(Session& s) {
    if (!onEnd_) return;
    try {
        // Exceptions from the end hook are logged and swallowed, so ending the session goes on.
        onEnd_(s);
    } catch (const std::exception& e) {
        Poco::Logger::get("web").error(std::string("session end hook: ") + e.what());
    }
}

}  // namespace web

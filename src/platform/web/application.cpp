#include "platform/web/application.h"

#include <unistd.h>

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
    if (settings_.cacheRoot.empty())
        settings_.cacheRoot = std::filesystem::temp_directory_path() / ("webcache-" + std::to_string(::getpid()));
    std::filesystem::create_directories(settings_.cacheRoot);
    settings_.cacheRoot = std::filesystem::canonical(settings_.cacheRoot);
}

Application::~Application() {
    stopExpiry();
    endAllSessions();
    std::error_code ec;
    std::filesystem::remove(settings_.cacheRoot, ec);  // only when no other file is left in it
}

bool Application::loginAllows(Session& s, PageClass cls) const {
    if (loginPage_.empty() || cls == loginPage_) return true;
    return loginCheck_ ? loginCheck_(s) : s.loggedIn();
}

void Application::reportTransactionLeftOpen(const std::string& where) {
    ++leftOpen_;
    if (onLeftOpen_) onLeftOpen_(where);
}

std::shared_ptr<Session> Application::createSession(const std::string& browserKey, const RequestInfo& info) {
    auto s = std::make_shared<Session>(*this, randomToken(20), browserKey);
    {
        std::lock_guard lock(s->requestMutex());
        s->beginRequest(info);
        if (onStart_) {
            SessionScope scope(s.get());
            onStart_(*s);
        }
        s->endRequest();
    }
    std::lock_guard lock(mutex_);
    sessions_[s->id()] = s;
    return s;
}

std::shared_ptr<Session> Application::findSession(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

bool Application::issuedBrowserKey(const std::string& key) const {
    if (key.empty()) return false;
    std::lock_guard lock(mutex_);
    for (const auto& [id, s] : sessions_)
        if (sameSecret(key, s->browserKey())) return true;
    return false;
}

void Application::renewSession(Session& s) {
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(s.id_);
        std::shared_ptr<Session> keep;
        if (it != sessions_.end() && it->second.get() == &s) {
            keep = it->second;
            sessions_.erase(it);
        }
        s.id_ = randomToken(20);
        std::lock_guard keyLock(s.keyMutex_);
        s.browserKey_ = randomToken(16);
        if (keep) sessions_[s.id_] = std::move(keep);
    }
    if (s.cookies_) s.cookies_->set(settings_.browserCookie, s.browserKey(), CookieOptions{});
}

void Application::finish(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(s->requestMutex());
    s->end();
}

void Application::endSession(const std::string& id) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        s = it->second;
        sessions_.erase(it);
    }
    finish(s);
}

std::size_t Application::sessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::size_t Application::expireIdle(std::chrono::steady_clock::time_point now) {
    std::vector<std::shared_ptr<Session>> expired;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto& s = it->second;
            if (now - s->lastAccess() > settings_.sessionTimeout && s->requestMutex().try_lock()) {
                // Held: no request of the session can start on it now; re-check under the lock.
                if (now - s->lastAccess() > settings_.sessionTimeout) {
                    s->requestMutex().unlock();
                    expired.push_back(s);
                    it = sessions_.erase(it);
                    continue;
                }
                s->requestMutex().unlock();
            }
            ++it;
        }
    }
    for (auto& s : expired) finish(s);
    return expired.size();
}

void Application::endAllSessions() {
    std::map<std::string, std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(sessions_);
    }
    for (auto& [id, s] : all) finish(s);
}

void Application::startExpiry() {
    if (expiry_.joinable()) return;
    stop_ = false;
    expiry_ = std::thread([this] {
        auto interval = std::clamp<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(settings_.sessionTimeout) / 4,
            std::chrono::milliseconds(100), std::chrono::milliseconds(5000));
        std::unique_lock lock(cvMutex_);
        while (!cv_.wait_for(lock, interval, [this] { return stop_; })) {
            lock.unlock();
            try {
                expireIdle();
            } catch (const std::exception& e) {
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
    if (expiry_.joinable()) expiry_.join();
}

void Application::runEndHook(Session& s) {
    if (!onEnd_) return;
    try {
        onEnd_(s);
    } catch (const std::exception& e) {
        Poco::Logger::get("web").error(std::string("session end hook: ") + e.what());
    }
}

}  // namespace web

#include "platform/web/pages/session.h"

#include <Poco/Logger.h>

#include "platform/web/pages/application.h"
#include "platform/web/pages/random.h"

#include <nlohmann/json.hpp>

namespace web {

namespace {
thread_local Session* tlsSession = nullptr;

std::string contentTypeFor(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".csv") return "text/csv";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".rtf") return "application/rtf";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

bool inside(const std::filesystem::path& file, const std::filesystem::path& root) {
    std::error_code ec;
    auto r = std::filesystem::weakly_canonical(root, ec);
    if (ec) return false;
    auto rel = file.lexically_relative(r);
    return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}

void logError(const std::string& what, const std::exception& e) {
    Poco::Logger::get("web").error(what + ": " + e.what());
}
}  // namespace

Session& currentSession() {
    if (!tlsSession) throw std::logic_error("no session is being served on this thread");
    return *tlsSession;
}

Session* currentSessionOrNull() { return tlsSession; }

SessionScope::SessionScope(Session* s) : previous_(tlsSession) { tlsSession = s; }
SessionScope::~SessionScope() { tlsSession = previous_; }

Session::Session(Application& app, std::string id, std::string browserKey)
    : app_(app), id_(std::move(id)), browserKey_(std::move(browserKey)) {
    setLastAccess(std::chrono::steady_clock::now());
}

Session::~Session() { end(); }

void Session::moveToPage(PageClass cls) {
    if (!cls) throw std::logic_error("MoveToPage without a page class");
    PageContext ctx(*this, cls);
    auto page = cls.create(ctx);
    std::unique_ptr<Page> previous = std::move(active_);
    active_ = std::move(page);
    Page* created = active_.get();
    try {
        created->onCreate();
    } catch (...) {
        // A page that could not be created is not shown: the page the user was on stays.
        if (active_.get() == created) {
            released_.push_back(std::move(active_));
            active_ = std::move(previous);
        }
        if (previous) released_.push_back(std::move(previous));
        throw;
    }
    if (previous) released_.push_back(std::move(previous));
}

void Session::pageShown() {
    if (!active_) return;
    lastShown_ = active_->pageClass();
    recovering_ = false;
}

void Session::leaveFailedPage() {
    const PageClass failed = active_ ? active_->pageClass() : PageClass();
    if (!recovering_ && lastShown_ && lastShown_ == failed) {
        recovering_ = true;  // the page the user came from: shown again as it is
        return;
    }
    std::vector<PageClass> ways;
    if (!recovering_ && lastShown_) ways.push_back(lastShown_);
    ways.push_back(app_.menuPage());
    ways.push_back(app_.mainForm());
    for (PageClass cls : ways) {
        if (!cls || cls == failed) continue;
        try {
            moveToPage(cls);
            recovering_ = true;
            return;
        } catch (const std::exception& e) {
            logError("opening " + cls.name() + " after a failed page", e);
        }
    }
}

void Session::renew() { app_.renewSession(*this); }

void Session::setLoggedIn(bool v) {
    loggedIn_ = v;
    if (v) app_.sessionLoggedIn(*this);
}

void Session::terminate(std::string redirectUrl) { terminateUrl_ = std::move(redirectUrl); }

Cookies& Session::cookies() {
    if (!cookies_) throw std::logic_error("cookies are only available while a request is served");
    return *cookies_;
}

std::filesystem::path Session::cacheDir() {
    if (!cacheDir_) {
        auto dir = app_.settings().cacheRoot / ("session-" + id_);
        std::filesystem::create_directories(dir);
        cacheDir_ = std::filesystem::canonical(dir);
    }
    return *cacheDir_;
}

Session::Download Session::checkedDownload(const std::filesystem::path& file, const std::string& name,
                                           const std::string& contentType) const {
    std::error_code ec;
    auto canon = std::filesystem::weakly_canonical(file, ec);
    if (ec || !std::filesystem::is_regular_file(canon, ec))
        throw std::invalid_argument("The file to download does not exist: " + file.filename().string());
    bool allowed = cacheDir_ && inside(canon, *cacheDir_);
    for (const auto& root : app_.settings().appCacheDirs) allowed = allowed || inside(canon, root);
    if (!allowed) throw std::invalid_argument("The file is outside the folders files may be downloaded from");
    return Download{canon, name.empty() ? canon.filename().string() : name,
                    contentType.empty() ? contentTypeFor(canon) : contentType};
}

std::string Session::offerDownload(const std::filesystem::path& file, const std::string& attachmentName,
                                   const std::string& contentType) {
    Download d = checkedDownload(file, attachmentName, contentType);
    std::string token = randomToken(16);
    downloads_[token] = std::move(d);
    return "/_s/" + id_ + "/dl/" + token;
}

std::optional<Session::Download> Session::takeDownload(const std::string& token) {
    auto it = downloads_.find(token);
    if (it == downloads_.end()) return std::nullopt;
    Download d = std::move(it->second);
    downloads_.erase(it);
    return d;
}

std::string Session::offerView(const std::filesystem::path& file, const std::string& pageToken,
                               const std::string& contentType) {
    Download d = checkedDownload(file, {}, contentType);
    // Views of pages that are gone are of no use any more.
    std::erase_if(views_, [&](const auto& v) {
        return v.second.pageToken != pageToken && (!active_ || v.second.pageToken != active_->token());
    });
    std::string token = randomToken(16);
    views_[token] = View{std::move(d), pageToken};
    return "/_s/" + id_ + "/view/" + token;
}

std::optional<Session::Download> Session::findView(const std::string& token) const {
    auto it = views_.find(token);
    if (it == views_.end() || !active_ || it->second.pageToken != active_->token()) return std::nullopt;
    return it->second.file;
}

void Session::notifyNext(const std::string& text, MessageKind kind) {
    nextPage_.add({{"op", "notify"}, {"text", text}, {"kind", kindName(kind)}});
}

Actions Session::takeNextPageActions() {
    Actions a = std::move(nextPage_);
    nextPage_.clear();
    return a;
}

void Session::beginRequest(const RequestInfo& info) {
    remoteAddress_ = info.remoteAddress;
    userAgent_ = info.userAgent;
    appUrl_ = info.appUrl;
    secure_ = info.secure;
    cookies_ = info.cookies;
    setLastAccess(std::chrono::steady_clock::now());
    idleHookDone_ = false;
    app_.noteRequest();
}

void Session::endRequest() {
    for (auto& p : released_) {
        try {
            p->onDestroy();
        } catch (const std::exception& e) {
            logError("page destroy", e);
        }
    }
    released_.clear();
    cookies_ = nullptr;
    setLastAccess(std::chrono::steady_clock::now());
}

void Session::end() {
    if (ended_) return;
    ended_ = true;
    SessionScope scope(this);
    app_.runEndHook(*this);
    endRequest();
    if (active_) {
        try {
            active_->onDestroy();
        } catch (const std::exception& e) {
            logError("page destroy", e);
        }
        active_.reset();
    }
    try {
        data_.reset();
    } catch (...) {
    }
    downloads_.clear();
    views_.clear();
    if (cacheDir_) {
        std::error_code ec;
        std::filesystem::remove_all(*cacheDir_, ec);
    }
}

}  // namespace web

/*
 * Carries one HTTP request through the web layer: the constructor parses path, raw query and
 * cookies, and enterSession or enterMade then binds a session, holds its request mutex and begins
 * its request. Route code then uses guard, finishTerminated, sendTo and answerFailure to choose
 * the answer. Transactions left open are closed by a hook the response runs before sending, and
 * again in the destructor, which also ends the session's request. The lock taken on entry is
 * released only by endSession or when the scope is destroyed, so each request on a session runs
 * alone.
 */
#include "platform/web/routes/request_scope.h"

#include "platform/web/markup/escape.h"

#include <Poco/Logger.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

#include <nlohmann/json.hpp>

#include "platform/data/transaction.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/random.h"
#include "platform/web/http/request_checks.h"

namespace web {

using Poco::Net::HTTPServerRequest;

namespace {

Poco::Logger& log() { return Poco::Logger::get("web"); }

// The Host header is kept only when every character is alphanumeric or one of . - : [ ]. For
// example, "host:8080" is kept, while "a/b" or an empty header falls back to the server's own
// address.
std::string hostHeader(const HTTPServerRequest& req) {
    std::string host = req.getHost();
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return req.serverAddress().toString();
    return host.empty() ? req.serverAddress().toString() : host;
}

}  // namespace

// Lowercase hex only, of exactly len characters: "ab12" passes for 4, but "AB12" does not.
bool validHex(const std::string& s, size_t len) {
    if (s.size() != len) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

RequestScope::RequestScope(Application& app, HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
    : app_(app), req_(request), response_(request, response, cookies_) {
    Poco::URI uri(req_.getURI());
    path_ = uri.getPath();
    query_ = uri.getRawQuery();
    cookies_ = Cookies(parseCookieHeader(req_.get("Cookie", "")), req_.secure());
    // The check runs before the answer leaves, so that what the browser sees next already
    // finds the transactions closed.
    response_.beforeSending([this] { closeLeftTransactions(); });
}

RequestScope::~RequestScope() {
    try {
        // Errors here are logged, never thrown out of the destructor.
        closeLeftTransactions();
    } catch (const std::exception& e) {
        log().error(std::string("closing the request's transactions failed: ") + e.what());
    }
    // endSession clears inRequest_, so endRequest is not called a second time.
    if (inRequest_) session_->endRequest();
    bound_.reset();
}

// The raw query is parsed on each call and the first match is returned; an absent parameter and an
// empty one both give "".
std::string RequestScope::queryParameter(const std::string& name) const {
    Poco::URI uri;
    uri.setRawQuery(query_);
    for (const auto& [k, v] : uri.getQueryParameters())
        if (k == name) return v;
    return {};
}

// HEAD counts as GET.
bool RequestScope::isGet() const { return req_.getMethod() == "GET" || req_.getMethod() == "HEAD"; }
bool RequestScope::isPost() const { return req_.getMethod() == "POST"; }

RequestInfo RequestScope::requestInfo() {
    const auto& settings = app_.settings();
    RequestInfo info;
    info.remoteAddress = req_.clientAddress().host().toString();
    if (!settings.trustedProxy.empty() && info.remoteAddress == settings.trustedProxy && req_.has("X-Forwarded-For")) {
        std::string fwd = req_.get("X-Forwarded-For");
        size_t comma = fwd.rfind(',');
        std::string last = comma == std::string::npos ? fwd : fwd.substr(comma + 1);
        size_t b = last.find_first_not_of(' '), e = last.find_last_not_of(' ');
        if (b != std::string::npos) info.remoteAddress = last.substr(b, e - b + 1);
    }
    info.userAgent = req_.get("User-Agent", "");
    info.appUrl = std::string(req_.secure() ? "https" : "http") + "://" + hostHeader(req_) + "/";
    info.secure = req_.secure();
    info.cookies = &cookies_;
    return info;
}

void RequestScope::watchTransactions() {
    if (!watch_) watch_.emplace();
}

// Each transaction still open is logged with method, route or path and the active page's class,
// then rolled back. The app is told even when the rollback itself fails.
void RequestScope::closeLeftTransactions() {
    if (!watch_) return;
    for (data::Transaction* t : watch_->leftOpen()) {
        std::string where = req_.getMethod() + " " + (route_.empty() ? path_ : route_);
        if (session_ && session_->activePage()) where += " on page " + session_->activePage()->pageClass().name();
        log().error("a transaction was left open at the end of the request (" + where + "); it is rolled back");
        try {
            t->rollback();
        } catch (const std::exception& e) {
            log().error(std::string("rolling back the transaction failed: ") + e.what());
        }
        app_.reportTransactionLeftOpen(where);
    }
}

bool RequestScope::enterSession(const std::string& sessionId, std::string route) {
    route_ = std::move(route);
    // The id must be 40 lowercase hex characters, and the browser cookie must match the session's
    // browser key, before the session is used.
    session_ = validHex(sessionId, 40) ? app_.findSession(sessionId) : nullptr;
    if (!session_ || !sameSecret(cookies_.get(app_.settings().browserCookie), session_->browserKey())) {
        unknownSession(sessionId);
        return false;
    }
    lock_ = std::unique_lock(session_->requestMutex());
    // Checked again under the lock, since the session can end while this request waits for it.
    if (session_->ended()) {
        unknownSession(sessionId);
        return false;
    }
    session_->beginRequest(requestInfo());
    inRequest_ = true;
    bound_.emplace(session_.get());
    base_ = "/_s/" + session_->id() + "/";
    return true;
}

// No id or cookie check here; the caller supplies the session and its base.
void RequestScope::enterMade(std::shared_ptr<Session> s, std::string route, std::string base) {
    route_ = std::move(route);
    session_ = std::move(s);
    lock_ = std::unique_lock(session_->requestMutex());
    session_->beginRequest(requestInfo());
    inRequest_ = true;
    bound_.emplace(session_.get());
    base_ = std::move(base);
}

void RequestScope::endSession() {
    // The request ends before the session does, and the lock is released before the application
    // drops the session.
    session_->endRequest();
    inRequest_ = false;
    session_->end();
    lock_.unlock();
    app_.endSession(session_->id());
}

void RequestScope::unknownSession(const std::string& sessionId) {
    // A session a cap ended says why, once more, in place of its page.
    const std::string reason = validHex(sessionId, 40) ? app_.endedReason(sessionId) : std::string();
    // Event, upload and data requests get JSON actions rather than a page.
    const bool async = route_ == "event" || route_ == "upload" || route_ == "data";
    // Download routes never show the reason; they fall through to the 404 below.
    if (!reason.empty() && route_.rfind("dl/", 0) != 0) {
        if (async) {
            Actions a;
            a.alert(reason);
            a.navigate("/");
            response_.actions(a);
        } else {
            response_.body("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                           "content=\"width=device-width, initial-scale=1\"><title>Session ended</title></head>"
                           "<body><p>" + escapeHtml(reason) + "</p><p><a href=\"/\">Log in again</a></p></body></html>",
                           "text/html; charset=utf-8");
        }
        return;
    }
    if (async) {
        sendTo("/", true);
    } else if (route_.rfind("dl/", 0) == 0) {
        response_.plain(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "This download is no longer available.");
    } else {
        response_.redirect("/");
    }
}

void RequestScope::answerFailure(const std::exception& e) {
    const char* text = Response::failureText(e);
    const auto status = Response::failureStatus(e);
    if (inRequest_ && !session_->ended()) {
        const bool unreachable = Response::unreachable(e);
        // Page and menu GETs, and submits failing on an unreachable database, get an error page.
        // Any other failed submit shows the message on its page and redirects; everything else
        // gets plain text.
        if (((route_.empty() || route_ == "menu") && isGet()) || (route_ == "submit" && unreachable)) {
            // While the database cannot be reached every page fails alike: the session stays
            // where it is, so that the same page answers again once the database is back.
            if (!unreachable) session_->leaveFailedPage();
            response_.errorPage(status, text, {{base_, "Back"}, {base_ + "menu", "Main menu"}});
            return;
        }
        if (route_ == "submit" && session_->activePage()) {
            session_->activePage()->showMessage(Html(text), MessageKind::Error);
            response_.redirect(base_);
            return;
        }
    }
    response_.plain(status, text);
}

void RequestScope::tellUnreachable(Page& page) const {
    if (!databaseUnreachable()) return;
    // A pending action already mentioning the outage stops a second notice.
    for (const auto& action : page.pendingActions().list())
        if (action.dump().find("cannot be reached") != std::string::npos) return;
    page.notify(Response::kUnreachableText, MessageKind::Error);
}

// Returns true only when it moved the session, to the login page or, without one, the main form.
// With no active page, an allowed main form counts as passing.
bool RequestScope::guard() {
    Session& s = *session_;
    Page* p = s.activePage();
    if (p && app_.loginAllows(s, p->pageClass())) return false;
    if (!p && app_.mainForm() && app_.loginAllows(s, app_.mainForm())) return false;
    s.moveToPage(app_.loginPage() ? app_.loginPage() : app_.mainForm());
    return true;
}

bool RequestScope::finishTerminated(bool async) {
    if (!session_->terminating()) return false;
    // The URL is read before endSession ends the session.
    std::string url = session_->terminateUrl();
    endSession();
    sendTo(url, async);
    return true;
}

void RequestScope::sendTo(const std::string& url, bool async) {
    if (async) {
        Actions a;
        a.navigate(url);
        response_.actions(a);
    } else {
        response_.redirect(url);
    }
}

bool RequestScope::followRenewal() { return renewedBase(*session_, base_); }

}  // namespace web

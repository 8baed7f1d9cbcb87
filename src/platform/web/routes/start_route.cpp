// GET /: a new session for the browser, which keeps (or now gets) its browser key cookie. With
// AppSettings::loginPageWithoutSession, the main form drawn without one instead, and the post from
// it (POST /_s/lp.<token>/event or submit) that makes the session.
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>

#include <nlohmann/json.hpp>

#include "platform/web/http/answer_hold.h"
#include "platform/web/markup/html.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/random.h"
#include "platform/web/routes/event_run.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"

namespace web::routes {

namespace {

// The browser's key, or a new one for a browser without a key the server gave out (of a live
// session, or signed by it): every tab of a browser shows the same key.
std::string browserKey(RequestScope& scope) {
    const std::string& cookieName = scope.app().settings().browserCookie;
    std::string key = scope.cookies().get(cookieName);
    if (!validHex(key, 32) || !scope.app().knownBrowserKey(key)) {  // keys come from the server only
        key = scope.app().newBrowserKey();
        scope.cookies().set(cookieName, key, CookieOptions{});
    }
    return key;
}

std::string loginPageBase(Application& app, const std::string& key) {
    return std::string("/_s/") + kLoginPagePrefix + app.loginPageToken(key) + "/";
}

// A login page whose post no longer holds (the server started again, the page is older than its
// token): the page in the browser goes on with what was typed, on a new token, and says so. A
// submit without script gets the page anew.
void expiredLoginPage(RequestScope& scope, bool async) {
    Application& app = scope.app();
    const std::string key = browserKey(scope);
    const std::string& text = app.settings().loginPageExpiredText;
    if (async) {
        Actions a;
        a.add({{"op", "base"}, {"base", loginPageBase(app, key)}});
        a.add({{"op", "message"}, {"html", Html(text).str()}, {"kind", kindName(MessageKind::Warning)}, {"title", ""}});
        scope.response().actions(a);
        return;
    }
    auto s = app.detachedSession(key, scope.requestInfo());
    s->notifyNext(text, MessageKind::Warning);
    scope.enterMade(std::move(s), "", loginPageBase(app, key));
    page(scope);
}

// A new session for the browser's key; none (the browser told why) at a cap of sessions.
std::shared_ptr<Session> newSession(RequestScope& scope, const std::string& key, bool async) {
    try {
        return scope.app().createSession(key, scope.requestInfo());
    } catch (const SessionLimitReached& e) {
        if (async) {
            Actions a;
            a.alert(e.what());
            scope.response().actions(a);
        } else {
            scope.response().plain(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
        }
        return nullptr;
    }
}

}  // namespace

void startSession(RequestScope& scope) {
    if (!scope.isGet()) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "Method not allowed");
        return;
    }
    Application& app = scope.app();
    const std::string key = browserKey(scope);
    if (app.settings().loginPageWithoutSession) {
        scope.enterMade(app.detachedSession(key, scope.requestInfo()), "", loginPageBase(app, key));
        page(scope);
        return;
    }
    if (auto s = newSession(scope, key, false)) scope.response().redirect("/_s/" + s->id() + "/");
}

void loginPagePost(RequestScope& scope, const std::string& token, const std::string& route) {
    const bool async = route == "event";
    if (!scope.isPost() || (!async && route != "submit")) {
        scope.sendTo("/", async || route == "upload" || route == "data");
        return;
    }
    Poco::Net::HTMLForm form;
    loadPostedForm(scope, form);
    Application& app = scope.app();
    const std::string key = scope.cookies().get(app.settings().browserCookie);
    if (!validHex(key, 32) || !app.loginPagePostHolds(token, key)) {
        expiredLoginPage(scope, async);
        return;
    }
    // A post the waits refuse anyway is answered as its page would answer it, before anything is
    // made for it: a flood of them costs little more than reading them.
    const AppSettings& settings = app.settings();
    if (async && !settings.loginNameControl.empty()) {
        const std::string refusal = app.loginWaitNow(form.get("v." + settings.loginNameControl, ""), scope.cookies(),
                                                     scope.requestInfo().remoteAddress);
        if (!refusal.empty()) {
            holdAnswer(settings.failedLoginAnswerAfter);
            Actions a;
            a.add({{"op", "message"},
                   {"html", (settings.loginRefusalHeading + Html(refusal)).str()},
                   {"kind", kindName(MessageKind::Warning)},
                   {"title", ""}});
            scope.response().actions(a);
            return;
        }
    }
    auto s = newSession(scope, key, async);
    if (!s) return;
    scope.enterMade(s, route, std::string("/_s/") + kLoginPagePrefix + token + "/");
    // The page as GET / drew it, then the post on it.
    s->moveToPage(app.mainForm());
    scope.guard();
    Page& page = *s->activePage();
    forEachControl(page, [](Control& c) { c.beforePageRender(); });
    page.onRender();
    Actions actions = runPostedEvent(scope, page, form, async);
    if (async && !s->hasLoggedIn() && !s->terminating() && s->activePage() == &page) {
        // Not logged in, still on the page: nothing of this visit is kept, and the browser's page
        // goes on as it is (showing what the handler said).
        scope.endSession();
        scope.response().actions(actions);
        return;
    }
    answerEvent(scope, page, std::move(actions), async);
}

}  // namespace web::routes

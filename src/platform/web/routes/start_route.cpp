// GET /: a new session for the browser, which keeps (or now gets) its browser key cookie.
#include <Poco/Net/HTTPServerRequest.h>

#include "platform/web/pages/application.h"
#include "platform/web/pages/random.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"

namespace web::routes {

void startSession(RequestScope& scope) {
    if (!scope.isGet()) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "Method not allowed");
        return;
    }
    const std::string& cookieName = scope.app().settings().browserCookie;
    std::string key = scope.cookies().get(cookieName);
    if (!validHex(key, 32) || !scope.app().issuedBrowserKey(key)) {  // keys come from the server only
        key = randomToken(16);
        scope.cookies().set(cookieName, key, CookieOptions{});
    }
    std::shared_ptr<Session> s;
    try {
        s = scope.app().createSession(key, scope.requestInfo());
    } catch (const SessionLimitReached& e) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE, e.what());
        return;
    }
    scope.response().redirect("/_s/" + s->id() + "/");
}

}  // namespace web::routes

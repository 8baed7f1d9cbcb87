// GET /_s/<id>/: the session's active page, drawn whole; and the page kept as it stands for a
// submit that failed because the database cannot be reached.
#include <Poco/Net/HTTPServerRequest.h>

#include "platform/web/pages/application.h"
#include "platform/web/pages/document.h"
#include "platform/web/pages/kept_drawing.h"
#include "platform/web/pages/page.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"

namespace web::routes {

namespace {

// The whole document of the active page, its actions for the browser and the status.
void draw(RequestScope& scope, Page& active) {
    Session& s = scope.session();
    if (scope.finishTerminated(false)) return;
    Html body = active.renderBody();
    if (scope.finishTerminated(false)) return;
    scope.tellUnreachable(active);
    Actions onLoad = s.takeNextPageActions();
    onLoad.append(active.pendingActions());
    active.pendingActions().clear();
    std::string doc = buildDocument(active, body, onLoad, scope.app().settings(), scope.base());
    if (scope.request().getMethod() == "HEAD") doc.clear();
    s.pageShown();
    // A page drawn while its database could not be reached (it shows what it could) says so.
    scope.response().body(doc, "text/html; charset=utf-8", scope.statusOr(Response::OK));
}

}  // namespace

void page(RequestScope& scope) {
    Session& s = scope.session();
    Application& app = scope.app();
    if (!s.activePage()) {
        if (!app.mainForm()) throw std::logic_error("no main form registered");
        s.moveToPage(app.mainForm());
    }
    // A render may move to another page; a few moves in a row are followed.
    Page* active = nullptr;
    for (int i = 0; i < 8; ++i) {
        scope.guard();
        active = s.activePage();
        forEachControl(*active, [](Control& c) { c.beforePageRender(); });
        active->onRender();
        if (s.terminating() || s.activePage() == active) break;
    }
    draw(scope, *active);
}

void keptPage(RequestScope& scope) {
    Page& active = *scope.session().activePage();
    KeptDrawing kept;
    draw(scope, active);
}

void menu(RequestScope& scope) {
    Session& s = scope.session();
    Application& app = scope.app();
    PageClass cls = app.menuPage();
    if (cls && !app.loginAllows(s, cls)) cls = app.loginPage() ? app.loginPage() : app.mainForm();
    if (cls) s.moveToPage(cls);
    scope.response().redirect(scope.base());
}

}  // namespace web::routes

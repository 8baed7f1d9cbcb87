#include "platform/web/routes/event_run.h"

#include <Poco/Logger.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/NetException.h>

#include <map>

#include "platform/web/http/request_checks.h"
#include "platform/web/http/response.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/random.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"
#include "platform/web/pages/session.h"

namespace web {

void applyValues(Page& page, const Poco::Net::HTMLForm& form) {
    // A control that asks to be drawn again while it takes its value (an edit that refused the
    // text, or ends a refusal) is drawn after the handler: runEvent keeps these requests.
    forEachControl(page, [](Control& c) { c.clearRefresh(); });
    for (const auto& [name, value] : form) {
        if (name.size() < 3 || name.compare(0, 2, "v.") != 0) continue;
        Control* c = page.findControl(std::string_view(name).substr(2));
        if (c && c->takesValue() && c->acceptsInput()) c->readValue(value);
    }
}

void loadPostedForm(RequestScope& scope, Poco::Net::HTMLForm& form) {
    form.setFieldLimit(kMaxFormFields);
    form.setValueLengthLimit(kMaxFormValue);
    try {
        form.load(scope.request(), scope.request().stream());
    } catch (const Poco::Net::HTMLFormException& e) {
        // A field over its size or too many fields: the page says which, and its state is unchanged.
        throw FormTooLarge(e.message().find("Too many form fields") != std::string::npos);
    }
}

Actions runPostedEvent(RequestScope& scope, Page& page, const Poco::Net::HTMLForm& form, bool async) {
    applyValues(page, form);
    std::string target = form.get("__target", "");
    std::string event = form.get("__event", "click");
    std::string arg = form.get("__arg", "");
    Control* c = target.empty() ? nullptr : page.findControl(target);
    return runEvent(
        scope, page,
        [&] {
            if (c && c->acceptsEvents()) c->handleEvent(event, arg);
        },
        async);
}

Actions runEvent(RequestScope& scope, Page& page, const std::function<void()>& handler, bool async) {
    std::map<std::string, std::string> before;
    if (async)
        forEachControl(page, [&](Control& c) { before[c.name()] = c.fingerprint(); });
    page.setAsyncEvent(async);
    try {
        handler();
    } catch (const UserError& e) {
        page.showMessage(Html(e.what()), MessageKind::Error);
    } catch (const std::exception& e) {
        Poco::Logger::get("web").error(std::string("page handler failed: ") + e.what());
        page.showMessage(Html(Response::failureText(e)), MessageKind::Error);
    }
    page.setAsyncEvent(false);
    scope.tellUnreachable(page);
    Actions actions;
    Session& s = scope.session();
    if (s.terminating() || s.activePage() != &page || !async) return actions;
    forEachControl(page, [&](Control& c) {
        std::string after = c.fingerprint();
        auto it = before.find(c.name());
        if (it == before.end() || it->second != after || c.refreshRequested())
            c.emitChange(it == before.end() ? std::string() : it->second, after, actions);
        c.clearRefresh();
    });
    actions.append(page.pendingActions());
    page.pendingActions().clear();
    return actions;
}

bool acceptPageToken(RequestScope& scope, const std::string& token, bool async) {
    if (token.empty()) {
        scope.response().plain(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "Missing page token");
        return false;
    }
    // A page that is no longer the session's active page reloads; so does one the login guard
    // has just replaced (the guard looks at the active page only).
    Page* page = scope.session().activePage();
    if (!page || !sameSecret(token, page->token()) || scope.guard()) {
        scope.sendTo(scope.base(), async);
        return false;
    }
    return true;
}

void answerEvent(RequestScope& scope, Page& page, Actions actions, bool async) {
    if (scope.finishTerminated(async)) return;
    // A login renews the session's address: the browser goes on from the new one.
    if (scope.followRenewal() && async) actions.navigate(scope.base());
    Session& s = scope.session();
    if (s.activePage() != &page) {
        // Whatever the released page meant to show, the next page shows.
        s.activePage()->pendingActions().append(page.pendingActions());
        page.pendingActions().clear();
        scope.sendTo(scope.base(), async);
        return;
    }
    if (async) {
        scope.response().actions(actions, scope.statusOr(Response::OK));
    } else if (scope.databaseUnreachable()) {
        // Not a redirect: the page as it stands, with what it says about the outage and the input
        // as sent, so that the user's next press sends it again.
        routes::keptPage(scope);
    } else {
        scope.response().redirect(scope.base());
    }
}

}  // namespace web

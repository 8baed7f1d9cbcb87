// POST /_s/<id>/submit and /_s/<id>/event: a control's event on the active page, with the
// browser's control values; a submit ends with a redirect to the page, an event with JSON actions.
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/HTTPServerRequest.h>

#include "platform/web/http/response.h"
#include "platform/web/routes/event_run.h"
#include "platform/web/pages/page.h"
#include "platform/web/http/request_checks.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"

namespace web::routes {

void submitOrEvent(RequestScope& scope, bool async) {
    Poco::Net::HTMLForm form;
    form.setFieldLimit(kMaxFormFields);
    form.setValueLengthLimit(kMaxFormValue);
    try {
        form.load(scope.request(), scope.request().stream());
    } catch (const Poco::Net::HTMLFormException& e) {
        // A field over its size or too many fields: the page says which, and its state is unchanged.
        throw FormTooLarge(e.message().find("Too many form fields") != std::string::npos);
    }
    if (!acceptPageToken(scope, form.get("__token", ""), async)) return;

    Page& page = *scope.session().activePage();
    applyValues(page, form);
    std::string target = form.get("__target", "");
    std::string event = form.get("__event", "click");
    std::string arg = form.get("__arg", "");
    Control* c = target.empty() ? nullptr : page.findControl(target);
    Actions actions = runEvent(
        scope, page,
        [&] {
            if (c && c->acceptsEvents()) c->handleEvent(event, arg);
        },
        async);
    answerEvent(scope, page, actions, async);
}

}  // namespace web::routes

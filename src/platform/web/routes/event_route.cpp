// POST /_s/<id>/submit and /_s/<id>/event: a control's event on the active page, with the
// browser's control values; a submit ends with a redirect to the page, an event with JSON actions.
#include <Poco/Net/HTMLForm.h>

#include "platform/web/routes/event_run.h"
#include "platform/web/pages/page.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"

namespace web::routes {

void submitOrEvent(RequestScope& scope, bool async) {
    Poco::Net::HTMLForm form;
    loadPostedForm(scope, form);
    if (!acceptPageToken(scope, form.get("__token", ""), async)) return;
    Page& page = *scope.session().activePage();
    answerEvent(scope, page, runPostedEvent(scope, page, form, async), async);
}

}  // namespace web::routes

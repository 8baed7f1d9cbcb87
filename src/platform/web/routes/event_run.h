#pragma once
// Running a handler of the active page for a submit, an event or an upload: the browser's
// values go into the controls first, the handler's failures become messages, and an
// asynchronous run collects what the browser must change.
#include <functional>
#include <string>

#include "platform/web/pages/actions.h"

namespace Poco::Net {
class HTMLForm;
}

namespace web {

class Page;
class RequestScope;

// The browser's control values ("v.<name>") into the page's controls that take input.
void applyValues(Page& page, const Poco::Net::HTMLForm& form);

// The body of a submit or event; throws FormTooLarge for a field over its size or too many fields.
void loadPostedForm(RequestScope& scope, Poco::Net::HTMLForm& form);

// The posted values into page, then the posted control's event on it.
Actions runPostedEvent(RequestScope& scope, Page& page, const Poco::Net::HTMLForm& form, bool async);

// Runs handler on page; for an asynchronous run, returns the redraws and the page's pending actions.
Actions runEvent(RequestScope& scope, Page& page, const std::function<void()>& handler, bool async);

// The page token of a submit, event or upload: true when it names the session's active page and
// the login guard lets it be; otherwise the browser is sent to the current page and false returned.
bool acceptPageToken(RequestScope& scope, const std::string& token, bool async);

// The answer after a handler of page ran: the session's end, a move to another page, or actions.
void answerEvent(RequestScope& scope, Page& page, Actions actions, bool async);

}  // namespace web

#pragma once
// One handler per route. The request handler picks the route; each handler answers through
// the request scope.
//   GET  /                              a new session, redirected to its page; or, with
//                                       AppSettings::loginPageWithoutSession, the main form
//                                       drawn without one
//   POST /_s/lp.<token>/event|submit    a post from that page: the session is made now
//   GET  /<file>                        a static file of wwwroot
//   GET  /_s/<id>/                      the session's active page
//   GET  /_s/<id>/menu                  the application's menu page (the error page's link)
//   POST /_s/<id>/submit                a form submit (then a redirect to the page; the page
//                                       itself when the database could not be reached)
//   POST /_s/<id>/event                 an asynchronous event (JSON actions)
//   POST /_s/<id>/upload?t=&c=          a file for an upload control
//   GET  /_s/<id>/dl/<token>            a one-time download
//   GET  /_s/<id>/view/<token>          a file shown inline while its page is active
//   POST /_s/<id>/data?t=&c=            rows for a control that fetches them (JSON)
#include <string>

namespace web {

class RequestScope;
class StaticFiles;

namespace routes {

// The address of a login page without a session: "/_s/" + kLoginPagePrefix + <token> + "/".
inline constexpr const char* kLoginPagePrefix = "lp.";

void startSession(RequestScope& scope);
void loginPagePost(RequestScope& scope, const std::string& token, const std::string& route);
void staticFile(RequestScope& scope, StaticFiles& files);
void page(RequestScope& scope);
// The answer to a submit whose change failed because the database cannot be reached: the active
// page as it stands, with what the user typed and what it says of the outage. Its render step is
// left out (it reads the database again, and may leave the page or drop the pending edits); a tag
// or control that cannot be drawn for the outage draws nothing.
void keptPage(RequestScope& scope);
void menu(RequestScope& scope);
void submitOrEvent(RequestScope& scope, bool async);
void upload(RequestScope& scope);
void download(RequestScope& scope, const std::string& token);
void view(RequestScope& scope, const std::string& token);
void data(RequestScope& scope);

}  // namespace routes
}  // namespace web

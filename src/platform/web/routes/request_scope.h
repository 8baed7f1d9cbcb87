#pragma once
// What every route handler of one request shares: the request, its cookies and the response
// helpers; for the routes of a session, the session locked for this request and bound to the
// thread, its active page and its base URL. At the end of the request no data-layer transaction
// that the request started is left open: one still active is rolled back and reported as a fault.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/data/transaction_watch.h"
#include "platform/web/http/cookies.h"
#include "platform/web/http/response.h"
#include "platform/web/pages/session.h"

namespace Poco::Net {
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Poco::Net

namespace web {

class Application;
class Page;

class RequestScope {
public:
    RequestScope(Application& app, Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    Application& app() const { return app_; }
    Poco::Net::HTTPServerRequest& request() const { return req_; }
    Response& response() { return response_; }
    Cookies& cookies() { return cookies_; }
    const std::string& path() const { return path_; }
    // A parameter of the URL's query; empty when absent.
    std::string queryParameter(const std::string& name) const;
    bool isGet() const;   // GET or HEAD
    bool isPost() const;
    RequestInfo requestInfo();

    // From here on, transactions this thread starts are watched (every route but static files).
    void watchTransactions();
    // Whether a database that cannot be reached failed a step of this request, also one a handler
    // caught and went on from: the answer is then 503, with whatever the page shows.
    bool databaseUnreachable() const { return watch_ && watch_->sawUnreachable(); }
    // The status of an answer that may come after such a failure: 503, else `otherwise`.
    Response::Status statusOr(Response::Status otherwise) const {
        return databaseUnreachable() ? Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE : otherwise;
    }
    // After such a failure: the page shows the outage text, unless what it shows tells of it already.
    void tellUnreachable(Page& page) const;

    // --- the routes of a session: /_s/<id>/<route> ---
    // Finds the session, checks its browser's cookie, locks it and binds it to the thread; when
    // it cannot, answers (a new visit) and returns false.
    bool enterSession(const std::string& sessionId, std::string route);
    // A session made for this request (the login page without a session), served under `base` as
    // enterSession serves one it found.
    void enterMade(std::shared_ptr<Session> s, std::string route, std::string base);
    // Ends the session of this request at once (its lock is let go).
    void endSession();
    Session& session() const { return *session_; }
    const std::string& route() const { return route_; }
    const std::string& base() const { return base_; }   // "/_s/<id>/"
    // Moves a session that may not see its page to the login page; true when it did.
    bool guard();
    // When a handler ended the session: ends it and sends the browser on; true when it did.
    bool finishTerminated(bool async);
    // When a handler renewed the session (a login), base() becomes its new address; true when it did.
    bool followRenewal();
    // Sends the browser to url: a navigate action for asynchronous requests, else a redirect.
    void sendTo(const std::string& url, bool async);
    // The answer when a request failed with e (already logged). A page that cannot be drawn
    // answers with an error page whose links lead back to the page the user came from and to the
    // menu, and the session shows that page again on a reload; a submit shows the failure on the
    // page; other requests answer with the failure's text.
    void answerFailure(const std::exception& e);
    // The answer for a session that is gone or unknown.
    void unknownSession(const std::string& sessionId);
    // Rolls back and reports the transactions this request left open; also runs at its end.
    void closeLeftTransactions();

private:
    Application& app_;
    Poco::Net::HTTPServerRequest& req_;
    std::string path_;
    std::string query_;
    Cookies cookies_;
    Response response_;
    std::optional<data::TransactionWatch> watch_;
    std::string route_;
    std::string base_;
    std::shared_ptr<Session> session_;
    std::unique_lock<std::mutex> lock_;
    std::optional<SessionScope> bound_;
    bool inRequest_ = false;
};

// True when s is a lower-case hex text of len characters (session ids, browser keys).
bool validHex(const std::string& s, size_t len);

}  // namespace web

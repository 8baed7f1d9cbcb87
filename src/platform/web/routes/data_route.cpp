// POST /_s/<id>/data?t=<token>&c=<control>: rows for a control of the active page that fetches
// them after the page is drawn. The page token is checked as for events; nothing runs for a
// forged or stale one. The body is a JSON request (fetch_control.h); the answer is JSON.
#include <Poco/Logger.h>
#include <Poco/Net/HTTPServerRequest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/web/routes/event_run.h"
#include "platform/web/controls/fetch_control.h"
#include "platform/web/pages/page.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"

namespace web::routes {

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;

// The request body, or nothing when it is larger than a data request can be.
std::optional<std::string> readBody(std::istream& in) {
    std::string body;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        body.append(buf, static_cast<std::size_t>(in.gcount()));
        if (body.size() > kMaxBody) return std::nullopt;
    }
    return body;
}

}  // namespace

void data(RequestScope& scope) {
    using Poco::Net::HTTPResponse;
    if (!acceptPageToken(scope, scope.queryParameter("t"), true)) return;
    Page& page = *scope.session().activePage();
    auto* control = dynamic_cast<FetchControl*>(page.findControl(scope.queryParameter("c")));
    if (!control || !control->answersFetch()) {
        scope.response().plain(HTTPResponse::HTTP_BAD_REQUEST, "Unknown data control");
        return;
    }
    auto body = readBody(scope.request().stream());
    if (!body) {
        scope.response().plain(HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, "The data request is too large.");
        return;
    }
    FetchRequest request;
    try {
        nlohmann::json j = body->empty() ? nlohmann::json::object() : nlohmann::json::parse(*body);
        request = parseFetchRequest(j, control->columns());
        control->checkRequest(request);
    } catch (const nlohmann::json::exception&) {
        scope.response().plain(HTTPResponse::HTTP_BAD_REQUEST, "The data request is not valid JSON.");
        return;
    } catch (const BadFetchRequest& e) {
        scope.response().plain(HTTPResponse::HTTP_BAD_REQUEST, e.what());
        return;
    }

    FetchAnswer answer;
    try {
        control->fetch(request, answer);
    } catch (const UserError& e) {
        scope.response().json({{"error", e.what()}}, scope.statusOr(Response::OK));
        return;
    } catch (const std::exception& e) {
        Poco::Logger::get("web").error(std::string("data request failed: ") + e.what());
        scope.response().json({{"error", Response::failureText(e)}}, Response::failureStatus(e));
        return;
    }
    if (scope.finishTerminated(true)) return;
    if (scope.databaseUnreachable()) {
        // The control went on without what it could not read: no partial rows, the outage instead.
        scope.response().json({{"error", Response::kUnreachableText}}, Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
        return;
    }
    control->remember(answer);
    scope.response().body(answerText(request, answer), "application/json; charset=utf-8");
}

}  // namespace web::routes

#include "platform/web/http/request_handler.h"

#include <Poco/Logger.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include "platform/web/http/request_checks.h"
#include "platform/web/http/session_path.h"
#include "platform/web/pages/application.h"
#include "platform/web/routes/request_scope.h"
#include "platform/web/routes/routes.h"

#include <nlohmann/json.hpp>

namespace web {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

namespace {

// A body left unread would be taken for the next request on a kept-alive connection.
struct Drain {
    HTTPServerRequest& req;
    ~Drain() {
        try {
            std::istream& in = req.stream();
            char buf[65536];
            std::uint64_t total = 0;
            while (in.read(buf, sizeof buf) || in.gcount() > 0) {
                total += static_cast<std::uint64_t>(in.gcount());
                if (total > (64u << 20)) break;
            }
        } catch (...) {
        }
    }
};

void sessionRoute(RequestScope& scope, const std::string& route) {
    if (scope.isGet()) {
        if (route.empty()) return routes::page(scope);
        if (route == "menu") return routes::menu(scope);
        if (route.rfind("dl/", 0) == 0) return routes::download(scope, route.substr(3));
        if (route.rfind("view/", 0) == 0) return routes::view(scope, route.substr(5));
    } else if (scope.isPost()) {
        if (route == "submit") return routes::submitOrEvent(scope, false);
        if (route == "event") return routes::submitOrEvent(scope, true);
        if (route == "upload") return routes::upload(scope);
        if (route == "data") return routes::data(scope);
    }
    scope.response().plain(HTTPResponse::HTTP_NOT_FOUND, "Not found");
}

}  // namespace

void RequestHandler::handleRequest(HTTPServerRequest& req, HTTPServerResponse& resp) {
    if (refuseAmbiguousLength(req, resp) || refuseWithoutHost(req, resp) || enforceTransport(app_, req, resp)) return;
    Drain drain{req};
    std::optional<RequestScope> scope;
    try {
        scope.emplace(app_, req, resp);
        const std::string& path = scope->path();
        if (const auto at = sessionPath(path)) {
            scope->watchTransactions();
            const std::string route(at->route);
            const std::string id(at->id);
            if (app_.settings().loginPageWithoutSession && id.rfind(routes::kLoginPagePrefix, 0) == 0)
                routes::loginPagePost(*scope, id.substr(std::string_view(routes::kLoginPagePrefix).size()), route);
            else if (scope->enterSession(id, route))
                sessionRoute(*scope, route);
        } else if (path == "/" || path.empty()) {
            scope->watchTransactions();
            routes::startSession(*scope);
        } else {
            routes::staticFile(*scope, files_);
        }
    } catch (const std::exception& e) {
        Poco::Logger::get("web").error(std::string("request failed: ") + e.what());
        if (!resp.sent()) {
            const char* text = Response::failureText(e);
            const auto status = Response::failureStatus(e);
            if (scope)
                scope->answerFailure(e);
            else {
                resp.setStatusAndReason(status);
                resp.setContentType("text/plain; charset=utf-8");
                resp.send() << text;
            }
        }
    }
}

}  // namespace web

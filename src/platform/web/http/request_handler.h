#pragma once
// Picks the route of one HTTP request (routes.h) and runs its handler in a request scope:
// "/" starts a session, "/_s/<id>/..." serves it, anything else is a static file of wwwroot.
#include <Poco/Net/HTTPRequestHandler.h>

namespace web {

class Application;
class StaticFiles;

class RequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    RequestHandler(Application& app, StaticFiles& files) : app_(app), files_(files) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

private:
    Application& app_;
    StaticFiles& files_;
};

}  // namespace web

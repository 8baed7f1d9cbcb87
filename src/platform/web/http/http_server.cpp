#include "platform/web/http/http_server.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <errno.h>
#include <malloc.h>
#include <sys/socket.h>

#include <cstdio>
#include <stdexcept>

#include "platform/web/pages/application.h"
#include "platform/web/http/front_end.h"
#include "platform/web/http/request_handler.h"
#include "platform/web/http/static_files.h"

namespace web {

namespace {
class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Factory(Application& app, StaticFiles& files) : app_(app), files_(files) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new RequestHandler(app_, files_);  // owned and deleted by the front end
    }

private:
    Application& app_;
    StaticFiles& files_;
};

// The longest listen queue the system allows (net.core.somaxconn); a longer one is cut to it.
int listenBacklog() {
    int limit = 0;
    if (std::FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        if (std::fscanf(f, "%d", &limit) != 1) limit = 0;
        std::fclose(f);
    }
    return limit > 0 ? limit : SOMAXCONN;
}

// Binds without SO_REUSEPORT: a second server on a busy port must fail, not share the port's
// connections with the first one.
void bindExclusive(Poco::Net::ServerSocket& sock, const Poco::Net::SocketAddress& address, const char* what) {
    try {
        sock.bind(address, true, false);
        sock.listen(listenBacklog());
    } catch (const Poco::Exception& e) {
        if (e.code() == EADDRINUSE)
            throw std::runtime_error(std::string(what) + " " + std::to_string(address.port()) + ": port " +
                                     std::to_string(address.port()) + " is in use");
        throw std::runtime_error(std::string("Cannot listen on ") + what + " " + std::to_string(address.port()) +
                                 ": " + e.displayText());
    }
}

void checkPort(int port, const char* what) {
    if (port < 0 || port > 65535)
        throw std::invalid_argument(std::string(what) + " " + std::to_string(port) +
                                    " is outside 1..65535; the server cannot listen on it");
}
}  // namespace

struct HttpServer::Impl {
    Application& app;
    ServerConfig config;
    StaticFiles files;
    std::unique_ptr<FrontEnd> http;  // plain HTTP and, with an HTTPS port, HTTPS
    int httpPort = 0, tlsPort = 0;

    Impl(Application& a, ServerConfig c) : app(a), config(std::move(c)), files(a.settings().wwwroot) {}
};

HttpServer::HttpServer(Application& app, ServerConfig config) : impl_(std::make_unique<Impl>(app, std::move(config))) {
    auto& c = impl_->config;
    if (!c.ahead) c.ahead = [&app](const Poco::Net::HTTPServerRequest& r) { return app.aheadTurn(r); };
    checkPort(c.port, "HTTP port");
    checkPort(c.httpsPort, "HTTPS port");
    {
        Poco::Net::ServerSocket sock;
        bindExclusive(sock, Poco::Net::SocketAddress(c.bindAddress, static_cast<Poco::UInt16>(c.port)), "HTTP port");
        impl_->httpPort = sock.address().port();
        impl_->http = std::make_unique<FrontEnd>(sock, new Factory(app, impl_->files), c);
    }
    if (c.httpsPort > 0) {
        Poco::Net::ServerSocket sock;
        bindExclusive(sock, Poco::Net::SocketAddress(c.bindAddress, static_cast<Poco::UInt16>(c.httpsPort)),
                      "HTTPS port");
        try {
            impl_->http->serveTls(sock);
        } catch (const std::exception& e) {
            throw std::runtime_error("Cannot serve HTTPS on port " + std::to_string(c.httpsPort) + ": " + e.what());
        }
        impl_->tlsPort = sock.address().port();
        app.setHttpsPort(impl_->tlsPort);
    }
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
    // Each page worker allocates from an arena of its own. Freed memory at the top of a worker's
    // arena goes back to the system only when it frees beyond the trim threshold (malloc_trim
    // reaches the free blocks inside an arena, never its top): with a high threshold every worker
    // kept what its largest page needed, and a page of megabytes (a note of thousands of list
    // items) left the server gigabytes larger once it had passed through every worker. Blocks of
    // a page's size come straight from the system and go back when freed; what a request freed
    // beyond a megabyte at an arena's top goes back at once; the rest when the server falls quiet.
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    impl_->app.startExpiry();
    impl_->http->start();
}

void HttpServer::stop() {
    if (impl_->http) impl_->http->stop();
    impl_->app.stopExpiry();
}

int HttpServer::port() const { return impl_->httpPort; }
int HttpServer::httpsPort() const { return impl_->tlsPort; }

}  // namespace web

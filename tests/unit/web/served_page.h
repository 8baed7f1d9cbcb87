#pragma once
// An application whose first page is PageT, served on a free port of 127.0.0.1, with a browser
// stand-in (test_client.h) on that page: for tests that drive one page through real requests.
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/web/http/http_server.h"
#include "platform/web/pages/application.h"
#include "unit/web/test_client.h"

namespace webtest {

// Serves app on a free port of 127.0.0.1 and points the browser stand-in at it. `pageThreads`:
// the server's page workers (0: the machine's number).
inline std::unique_ptr<web::HttpServer> serveOnFreePort(web::Application& app, Browser& browser, int pageThreads = 0) {
    web::ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    cfg.maxThreads = pageThreads;
    auto server = std::make_unique<web::HttpServer>(app, cfg);
    server->start();
    browser.port = server->port();
    return server;
}

template <class PageT>
struct ServedPage {
    std::unique_ptr<web::Application> app;
    std::unique_ptr<web::HttpServer> server;
    Browser browser;

    // Starts the server, its session cache under `cacheRoot`, and opens the page; `setUp` adds
    // to the application before it serves. `pageThreads`: the server's page workers (0: the
    // machine's number).
    void serve(const std::filesystem::path& cacheRoot, const std::function<void(web::Application&)>& setUp = {},
               int pageThreads = 0) {
        web::AppSettings st;
        st.cacheRoot = cacheRoot;
        app = std::make_unique<web::Application>(st);
        app->template setMainForm<PageT>();
        if (setUp) setUp(*app);
        server = serveOnFreePort(*app, browser, pageThreads);
        browser.open();
    }

    // The page of the browser's session.
    PageT& page() { return dynamic_cast<PageT&>(*app->findSession(browser.base.substr(4, 40))->activePage()); }
};

}  // namespace webtest

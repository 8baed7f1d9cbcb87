// Prints ratios measured in one run:
//  - a template page with 200 list entries, against the same bytes as a static file; with gzip
//    also against the same bytes compressed per request at the same level (the static file's
//    compressed copy is made once and cached, a page is compressed on every request), and in the
//    process without the network: render and gzip against gzip of the same bytes;
//  - a static file of the installation (jquery-ui.min.js), against the same bytes as a plain static file;
//  - the memory of 2,000 idle sessions, per session.
// Usage: web_bench [wwwroot-with-lib] [rounds]
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/web/pages/application.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/http/compression.h"
#include "platform/web/controls/controls.h"
#include "platform/web/pages/document.h"
#include "platform/web/http/http_server.h"
#include "platform/web/pages/page.h"

namespace {

// Working directory of the run, named after the process id so runs at the same time do not share
// files; main sets it and removes it at the end.
std::filesystem::path tmp;

// Renders plain.html, which main copies into the templates directory before any session moves to
// this page, so the template exists when the page is built.
class PlainPage : public web::TemplatePage {
public:
    explicit PlainPage(web::PageContext& ctx) : TemplatePage(ctx, "plain.html") {}
};

// The main form: every new session's first page. Its template places the edit and button by name
// and leaves BRANDING and CUSTOMERLIST to unknownTag.
class ListPage : public web::TemplatePage {
public:
    explicit ListPage(web::PageContext& ctx) : TemplatePage(ctx, "list.html") {}
    web::Edit edtcustomer{this, "edtcustomer", "a"};
    web::Button btnsearch{this, "btnsearch", "Search"};
    web::ClickGrid customerlist{this, "customerlist", [](const std::string&) {}};
    // Gives fixed text for BRANDING, builds the whole 200-entry list for CUSTOMERLIST on every
    // call, and returns empty Html for any other tag.
    web::Html unknownTag(const std::string& tag) override {
        if (tag == "BRANDING") return web::Html("Bench & Co");
        if (tag != "CUSTOMERLIST") return {};
        // A new ListView over customerlist on each render, so every request pays for building all
        // 200 entries again.
        web::ListView list{customerlist, "Filter customer...", "Located customers "};
        // Holds "C%05d" for i below 200, for example i = 7 gives "C00007": six characters and the
        // terminator.
        char code[16];
        for (int i = 0; i < 200; ++i) {
            std::snprintf(code, sizeof code, "C%05d", i);
            list.entry(code)
                .heading("Customer number " + std::to_string(i) + "...")
                .line("Phone: ", "+27 11 555 " + std::to_string(1000 + i))
                .line("Cell: ", "+27 82 555 " + std::to_string(2000 + i))
                .line("Email: ", "customer" + std::to_string(i) + "@example.com")
                .aside({{"Account: ", code}, {"Contact: ", "Contact person " + std::to_string(i)}});
        }
        return list.html();
    }
};

// Serves one body for every path, compressed on each request with the layer's compression at its
// level (as pages are), with the headers of a page: the baseline for a page's compressed answer.
class SameBytesServer {
public:
    // body_ is filled before the Factory is made because the Factory and every Handler keep a
    // reference to it; body_ is declared before server_, so it is destroyed after the server.
    explicit SameBytesServer(std::string body) : body_(std::move(body)) {
        Poco::Net::HTTPServerParams::Ptr p = new Poco::Net::HTTPServerParams;
        p->setKeepAlive(true);
        p->setMaxKeepAliveRequests(1000);
        // Port 0 lets the system pick a free port; port() reads back the one bound.
        server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(body_), Poco::Net::ServerSocket(
                                                              Poco::Net::SocketAddress("127.0.0.1", 0)), p);
        server_->start();
    }
    // Stops the server and its open connections before body_ goes, so no handler is left reading
    // it.
    ~SameBytesServer() { server_->stopAll(true); }
    int port() const { return server_->port(); }

private:
    struct Handler : Poco::Net::HTTPRequestHandler {
        explicit Handler(const std::string& b) : body(b) {}
        void handleRequest(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) override {
            // One compression buffer per server thread, reused across requests; the view
            // compressInto returns points into it and is sent before the next request on that
            // thread overwrites it.
            thread_local std::string room;
            resp.setContentType("text/html; charset=utf-8");
            resp.set("Cache-Control", "no-store");
            resp.set("X-Content-Type-Options", "nosniff");
            resp.set("Vary", "Accept-Encoding");
            // The encoding follows the request's Accept-Encoding, as a page's does; with no such
            // header the header value is empty.
            web::Encoding enc = web::chooseEncoding(req.get("Accept-Encoding", ""));
            std::string_view z = web::compressInto(room, body, enc);
            // Content-Encoding is set only when the body was actually compressed.
            if (enc != web::Encoding::Identity) resp.set("Content-Encoding", web::encodingName(enc));
            resp.sendBuffer(z.data(), z.size());
        }
        const std::string& body;
    };
    struct Factory : Poco::Net::HTTPRequestHandlerFactory {
        explicit Factory(const std::string& b) : body(b) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Handler(body);  // owned and deleted by Poco's server
        }
        const std::string& body;
    };
    std::string body_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
};

// Reads the second field of /proc/self/statm (resident pages) and turns it into KB: with 4096-byte
// pages, 1000 pages give 1000 * 4 = 4000 KB.
long rssKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Client {
    Poco::Net::HTTPClientSession http;
    std::string cookie;
    bool gzip = false;
    explicit Client(int port) : http("127.0.0.1", static_cast<Poco::UInt16>(port)) { http.setKeepAlive(true); }
    // Reads the whole body so the keep-alive connection is ready for the next request. It keeps
    // only the name=value part of any Set-Cookie, so "sid=abc; Path=/" becomes "sid=abc" and later
    // requests stay in that session.
    std::string get(const std::string& path, int* status = nullptr, std::string* location = nullptr) {
        Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        req.setKeepAlive(true);
        if (!cookie.empty()) req.set("Cookie", cookie);
        // With gzip set, the returned body is the compressed bytes as sent; nothing here
        // decompresses them.
        if (gzip) req.set("Accept-Encoding", "gzip");
        http.sendRequest(req);
        Poco::Net::HTTPResponse resp;
        std::istream& in = http.receiveResponse(resp);
        std::string body;
        Poco::StreamCopier::copyToString(in, body);
        if (status) *status = resp.getStatus();
        if (location) *location = resp.get("Location", "");
        if (resp.has("Set-Cookie")) {
            std::string c = resp.get("Set-Cookie");
            cookie = c.substr(0, c.find(';'));
        }
        return body;
    }
};

// Median microseconds per request of each of two requests, measured in alternating rounds.
std::pair<double, double> race(const std::function<void()>& a, const std::function<void()>& b, int rounds, int per) {
    // Each round runs per calls of a, then per calls of b, so drift during the run hits both. The
    // median is the middle element after sorting: 15 rounds give index 7.
    std::vector<double> ta, tb;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const auto& request = k == 0 ? a : b;
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < per; ++i) request();
            double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / per;
            (k == 0 ? ta : tb).push_back(us);
        }
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// Both paths are asked over the same client, so the two share one connection and one cookie.
std::pair<double, double> race(Client& c, const std::string& a, const std::string& b, int rounds, int per) {
    return race([&] { c.get(a); }, [&] { c.get(b); }, rounds, per);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path libRoot = argc > 1 ? argv[1] : "wwwroot";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    tmp = std::filesystem::temp_directory_path() / ("web-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp / "www");
    std::filesystem::create_directories(tmp / "templates");
    std::ofstream(tmp / "templates" / "list.html")
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Customers</title></head><body>"
           "<h1>{%BRANDING%}</h1><p>{%edtcustomer%} {%btnsearch%}</p>{%CUSTOMERLIST%}</body></html>";

    web::AppSettings st;
    st.wwwroot = tmp / "www";
    st.templateDir = tmp / "templates";
    st.cacheRoot = tmp / "cache";
    st.maxNewSessionsPerAddress = st.maxNewSessions = 100000;  // every session of the run comes from here
    web::Application app(st);
    // Any new session starts on ListPage, so a GET of "/" returns a Location that points to the
    // session's page.
    app.setMainForm<ListPage>();

    web::ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    web::HttpServer server(app, cfg);
    server.start();

    std::printf("web benchmark (median of %d rounds, one keep-alive connection)\n", rounds);
    for (bool gzip : {false, true}) {
        Client c(server.port());
        // The page is fetched without gzip first, so same.html holds the uncompressed bytes and
        // the static file serves the same content as the page.
        c.gzip = false;
        std::string location;
        c.get("/", nullptr, &location);
        std::string page = c.get(location);
        std::ofstream(tmp / "www" / "same.html", std::ios::binary) << page;
        c.gzip = gzip;
        // Fifty warm-up requests of each kind, so first-use costs count against neither side.
        for (int i = 0; i < 50; ++i) c.get(location), c.get("/same.html");
        auto [tp, ts] = race(c, location, "/same.html", rounds, 50);
        // Without gzip only the page-against-static ratio is printed; the extra comparison with
        // per-request compression runs only with gzip.
        if (!gzip) {
            std::printf("  page with 200 list entries (%zu bytes, identity): %.1f us, same bytes static %.1f us, "
                        "ratio %.2f (goal <= 1.5)\n",
                        page.size(), tp, ts, tp / ts);
            continue;
        }
        std::printf("  page with 200 list entries (%zu bytes, gzip level 6 on each request): %.1f us\n", page.size(),
                    tp);
        std::printf("    against the same bytes static, their compressed copy made once and cached: %.1f us, "
                    "ratio %.2f\n",
                    ts, tp / ts);
        // The same bytes compressed on each request, as the page is: what the page's own work costs.
        SameBytesServer same(page);
        // Fresh connections for both sides. pc takes c's cookie, so it asks for the same session's
        // page.
        Client z(same.port()), pc(server.port());  // fresh connections for both
        z.gzip = pc.gzip = true;
        pc.cookie = c.cookie;
        // Compares the bodies as received, both compressed. A mismatch only prints a note; the
        // timing still runs.
        if (z.get("/") != c.get("/same.html")) std::printf("    (the same bytes server answers other bytes)\n");
        for (int i = 0; i < 50; ++i) pc.get(location), z.get("/");
        auto [p, q] = race([&] { pc.get(location); }, [&] { z.get("/"); }, rounds, 50);
        std::printf("    against the same bytes compressed on each request at the same level: page %.1f us, "
                    "same bytes %.1f us, ratio %.2f (goal <= 1.5)\n",
                    p, q, p / q);
    }

    // The page's own cost in the process: render and document, no network.
    {
        // A session made directly with a fixed 32-character id. The lock, beginRequest and
        // endRequest at the end bracket the loop as one request would.
        auto s = app.createSession("0123456789abcdef0123456789abcdef", {});
        std::lock_guard lock(s->requestMutex());
        web::Cookies cookies;
        web::RequestInfo info;
        info.cookies = &cookies;
        s->beginRequest(info);
        web::SessionScope scope(s.get());
        s->moveToPage(web::pageClass<ListPage>());
        web::Page& p = *s->activePage();
        size_t bytes = 0;
        auto t0 = std::chrono::steady_clock::now();
        const int n = 500;
        for (int i = 0; i < n; ++i) {
            // Each iteration repeats the steps of a page request: beforePageRender on every
            // control, onRender, then the whole document built from the rendered body.
            web::forEachControl(p, [](web::Control& c) { c.beforePageRender(); });
            p.onRender();
            // The sizes are summed so that the printed figure is the average document size over n
            // renders.
            bytes += web::buildDocument(p, p.renderBody(), {}, app.settings(), "/_s/x/").size();
        }
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
        std::printf("  render of that page in the process: %.1f us (%zu bytes)\n", us, bytes / n);
        // The same with gzip, against gzip of the same bytes alone: the work of each request without
        // the network and the scheduling of threads, which make the figures over HTTP vary.
        std::string room, same;
        std::vector<double> tr, tz;
        // 15 rounds of 20 calls. `same` keeps the last document built, so the second loop
        // compresses exactly the bytes the first loop produced.
        for (int r = 0; r < 15; ++r) {
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) {
                web::forEachControl(p, [](web::Control& c) { c.beforePageRender(); });
                p.onRender();
                same = web::buildDocument(p, p.renderBody(), {}, app.settings(), "/_s/x/");
                web::compressInto(room, same, web::Encoding::Gzip);
            }
            tr.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 20);
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) web::compressInto(room, same, web::Encoding::Gzip);
            tz.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 20);
        }
        std::sort(tr.begin(), tr.end());
        std::sort(tz.begin(), tz.end());
        std::printf("  render and gzip of that page in the process: %.1f us, gzip of the same bytes alone %.1f us, "
                    "ratio %.2f\n",
                    tr[tr.size() / 2], tz[tz.size() / 2], tr[tr.size() / 2] / tz[tz.size() / 2]);
        s->endRequest();
    }

    // A page without tags (a static template through the page machinery), against the same bytes.
    {
        // The copy happens before this session moves to PlainPage, because the page reads
        // plain.html from the templates directory.
        std::filesystem::copy_file(tmp / "www" / "same.html", tmp / "templates" / "plain.html");
        Client c(server.port());
        std::string location;
        c.get("/", nullptr, &location);
        {
            // This session shows the plain page.
            auto s = app.findSession(location.substr(4, 40));
            std::lock_guard lock(s->requestMutex());
            web::SessionScope scope(s.get());
            // endRequest closes the request opened by the GET of "/", so the next GET of location
            // renders the plain page.
            s->moveToPage(web::pageClass<PlainPage>());
            s->endRequest();
        }
        std::string page = c.get(location);
        // Saved under www so the static side serves the bytes the plain page produced.
        std::ofstream(tmp / "www" / "plain.html", std::ios::binary) << page;
        for (int i = 0; i < 50; ++i) c.get(location), c.get("/plain.html");
        auto [tp, ts] = race(c, location, "/plain.html", rounds, 50);
        std::printf("  page from a template without tags (%zu bytes): %.1f us, same bytes static %.1f us, ratio %.2f "
                    "(goal <= 1.5)\n",
                    page.size(), tp, ts, tp / ts);
    }

    // Idle sessions: a first request each, no page rendered.
    long before = rssKb();
    // Heap in use counted by malloc before the sessions are created, to pair with the resident
    // size above.
    auto heapBefore = mallinfo2().uordblks;
    {
        Client c(server.port());
        for (int i = 0; i < 2000; ++i) {
            // Without a cookie each GET of "/" starts a new session; none of them renders a page.
            c.cookie.clear();
            c.get("/");
        }
    }
    long after = rssKb();
    auto heapAfter = mallinfo2().uordblks;
    // Each per-session figure is the growth divided by 2000. sessionCount shows how many of those
    // sessions are still live.
    std::printf("  2000 idle sessions: %zu live, heap %.2f KB each, resident %.2f KB each (goal < 64 KB)\n",
                app.sessionCount(), (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / 2000.0 / 1024.0,
                (after - before) / 2000.0);
    // The server stops before the sessions end, so no request can arrive while the sessions are
    // being torn down.
    server.stop();
    app.endAllSessions();
    std::filesystem::remove_all(tmp);
    return 0;
}

#include <unistd.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <fstream>

#include "platform/web/application.h"
#include "platform/web/containers.h"
#include "platform/web/controls.h"
#include "platform/web/http_server.h"

using namespace web;

namespace {
struct Reply {
    int status = 0;
    std::string body;
    Poco::Net::HTTPResponse head;
};

Reply get(Poco::Net::HTTPClientSession& http, const std::string& path, const std::map<std::string, std::string>& hdr = {}) {
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& [k, v] : hdr) req.set(k, v);
    http.sendRequest(req);
    Reply r;
    std::istream& in = http.receiveResponse(r.head);
    Poco::StreamCopier::copyToString(in, r.body);
    r.status = r.head.getStatus();
    return r;
}

int freePort() {
    Poco::Net::ServerSocket s(Poco::Net::SocketAddress("127.0.0.1", 0));
    return s.address().port();
}

struct ServerFixture : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("web-server-test-" + std::to_string(::getpid()));
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "www" / "css");
        std::ofstream(dir / "www" / "css" / "site.css") << std::string(4000, 'a');
    }
    AppSettings settings() {
        AppSettings st;
        st.wwwroot = dir / "www";
        st.cacheRoot = dir / "cache";
        return st;
    }
};
}  // namespace

TEST_F(ServerFixture, StaticFilesAreCompressedAndRevalidated) {
    Application app(settings());
    ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    HttpServer server(app, cfg);
    server.start();
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(server.port()));

    auto plain = get(http, "/css/site.css");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body.size(), 4000u);
    EXPECT_EQ(plain.head.getContentType(), "text/css; charset=utf-8");
    EXPECT_EQ(plain.head.get("Cache-Control"), "public, max-age=3600");
    auto gz = get(http, "/css/site.css", {{"Accept-Encoding", "gzip, deflate"}});
    EXPECT_EQ(gz.head.get("Content-Encoding"), "gzip");
    EXPECT_LT(gz.body.size(), 200u);
    auto again = get(http, "/css/site.css", {{"If-None-Match", plain.head.get("ETag")}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(get(http, "/../web-server-test/www/css/site.css").status, 404);
    EXPECT_EQ(get(http, "/css/%2e%2e/%2e%2e/cache").status, 404);
}

TEST_F(ServerFixture, PortsOutsideTheRangeAreRefusedClearly) {
    Application app(settings());
    ServerConfig cfg;
    cfg.port = 70000;
    try {
        HttpServer server(app, cfg);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("70000"), std::string::npos);
    }
}

TEST_F(ServerFixture, HttpsServesBesidePlainHttpWithSecureCookies) {
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " +
                      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is needed to make a certificate";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Application app(settings());
    struct Start : Page {
        explicit Start(PageContext& c) : Page(c) {}
    };
    app.setMainForm<Start>();
    ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    cfg.httpsPort = freePort();
    cfg.certFile = dir / "cert.pem";
    cfg.keyFile = dir / "key.pem";
    cfg.rootCertFile = dir / "cert.pem";
    HttpServer server(app, cfg);
    server.start();

    Poco::Net::Context::Ptr ctx = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                         Poco::Net::Context::VERIFY_NONE);
    Poco::Net::HTTPSClientSession https("127.0.0.1", static_cast<Poco::UInt16>(server.httpsPort()), ctx);
    auto r = get(https, "/");
    EXPECT_EQ(r.status, 303);
    std::string cookie = r.head.get("Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly; Secure; SameSite=Lax"), std::string::npos);
    std::string location = r.head.get("Location");
    auto page = get(https, location, {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"web-page\""), std::string::npos);

    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(server.port()));
    auto plain = get(http, "/");
    EXPECT_EQ(plain.status, 303);
    EXPECT_EQ(plain.head.get("Set-Cookie").find("Secure"), std::string::npos);
    // The session's address without its browser's cookie gives a new visit, not the page.
    EXPECT_EQ(get(http, location).head.get("Location"), "/");
}

TEST_F(ServerFixture, ForwardedAddressOnlyFromTheTrustedProxy) {
    for (bool trusted : {false, true}) {
        AppSettings st = settings();
        if (trusted) st.trustedProxy = "127.0.0.1";
        Application app(st);
        std::string address, agent, url;
        app.onSessionStart([&](Session& s) {
            address = s.remoteAddress();
            agent = s.userAgent();
            url = s.appUrl();
        });
        ServerConfig cfg;
        cfg.bindAddress = "127.0.0.1";
        cfg.port = 0;
        HttpServer server(app, cfg);
        server.start();
        Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(server.port()));
        get(http, "/", {{"X-Forwarded-For", "10.1.1.1, 192.0.2.7"}, {"User-Agent", "Test/1.0"}, {"Host", "crm.example:8080"}});
        EXPECT_EQ(address, trusted ? "192.0.2.7" : "127.0.0.1");
        EXPECT_EQ(agent, "Test/1.0");
        EXPECT_EQ(url, "http://crm.example:8080/");
    }
}

namespace {
std::atomic<int> inside{0}, maxInside{0};
std::mutex sessionsMutex;
std::map<const Session*, int> perSession;  // requests of a session inside a handler at once
int maxPerSession = 0;

struct SlowPage : Page {
    explicit SlowPage(PageContext& c) : Page(c) {}
    Button btnslow{this, "btnslow", "Slow", [this] {
                       {
                           std::lock_guard l(sessionsMutex);
                           maxPerSession = std::max(maxPerSession, ++perSession[&session()]);
                       }
                       int now = ++inside;
                       int seen = maxInside.load();
                       while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {}
                       std::this_thread::sleep_for(std::chrono::milliseconds(150));
                       --inside;
                       std::lock_guard l(sessionsMutex);
                       --perSession[&session()];
                   },
                   Button::Mode::Async};
};

struct Visit {
    std::string cookie, base, token;
};

Visit open(int port) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Visit v;
    auto r = get(http, "/");
    v.cookie = r.head.get("Set-Cookie").substr(0, r.head.get("Set-Cookie").find(';'));
    v.base = r.head.get("Location");
    auto page = get(http, v.base, {{"Cookie", v.cookie}});
    auto at = page.body.find("\"token\":\"") + 9;
    v.token = page.body.substr(at, 32);
    return v;
}

int click(int port, const Visit& v) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, v.base + "event", Poco::Net::HTTPMessage::HTTP_1_1);
    std::string body = "__token=" + v.token + "&__target=btnslow&__event=click";
    req.setContentType("application/x-www-form-urlencoded");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    req.set("Cookie", v.cookie);
    http.sendRequest(req) << body;
    Poco::Net::HTTPResponse resp;
    std::string out;
    Poco::StreamCopier::copyToString(http.receiveResponse(resp), out);
    return resp.getStatus();
}
}  // namespace

TEST_F(ServerFixture, RequestsOfOneSessionTakeTurnsOthersRunTogether) {
    Application app(settings());
    app.setMainForm<SlowPage>();
    ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    HttpServer server(app, cfg);
    server.start();
    Visit a = open(server.port()), b = open(server.port());

    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (const Visit* v : {&a, &a, &a, &b, &b, &b})
        threads.emplace_back([&, v] { ok += click(server.port(), *v) == 200; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 6);
    EXPECT_EQ(maxPerSession, 1);  // never two requests of one session at once
    EXPECT_EQ(maxInside, 2);      // but the two sessions in parallel
}

namespace {
struct ActionsPage : Page {
    explicit ActionsPage(PageContext& c) : Page(c) { region.onRender([this] { ++regionRenders; }); }
    int regionRenders = 0;
    Edit edt{this, "edt", "old"};
    Label lbl{this, "lbl", "before"};
    Dialog dlg{this, "dlg", "Dialog"};
    Region region{this, "region"};
    Label inRegion{&region, "inregion", "x"};
    Button btngo{this, "btngo", "Go", [this] {
                     edt.setText("new");
                     lbl.setText("after <b>");
                     dlg.open();
                     notify("done", MessageKind::Success);
                 },
                 Button::Mode::Async};
};

nlohmann::json postEvent(int port, const Visit& v, const std::string& body) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, v.base + "event", Poco::Net::HTTPMessage::HTTP_1_1);
    req.setContentType("application/x-www-form-urlencoded");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    req.set("Cookie", v.cookie);
    http.sendRequest(req) << body;
    Poco::Net::HTTPResponse resp;
    std::string out;
    Poco::StreamCopier::copyToString(http.receiveResponse(resp), out);
    return nlohmann::json::parse(out);
}
}  // namespace

TEST_F(ServerFixture, AnEventAnswersWithWhatChangedOnly) {
    Application app(settings());
    app.setMainForm<ActionsPage>();
    ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    HttpServer server(app, cfg);
    server.start();
    Visit v = open(server.port());
    auto* page = dynamic_cast<ActionsPage*>(app.findSession(v.base.substr(4, 40))->activePage());
    ASSERT_TRUE(page);
    int rendersBefore = page->regionRenders;

    auto j = postEvent(server.port(), v, "__token=" + v.token + "&__target=btngo&__event=click&v.edt=typed&v.dlg=0");
    const auto& a = j["actions"];
    ASSERT_EQ(a.size(), 4u) << j.dump();
    EXPECT_EQ(a[0], (nlohmann::json{{"op", "value"}, {"id", "edt"}, {"value", "new"}}));
    EXPECT_EQ(a[1]["op"], "replace");
    EXPECT_EQ(a[1]["id"], "lbl");
    EXPECT_EQ(a[1]["html"], "<span id=\"lbl\" data-wc=\"label\">after &lt;b&gt;</span>");
    EXPECT_EQ(a[2], (nlohmann::json{{"op", "dialogOpen"}, {"id", "dlg"}}));
    EXPECT_EQ(a[3]["op"], "notify");
    EXPECT_EQ(page->regionRenders, rendersBefore);  // render callbacks are for full renders

    // A value for a control the page does not have, or a target it does not have, changes nothing.
    auto none = postEvent(server.port(), v, "__token=" + v.token + "&__target=nothing&v.other=1&v.edt=new");
    EXPECT_TRUE(none["actions"].empty()) << none.dump();
}

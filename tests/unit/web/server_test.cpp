/*
 * Starts real HttpServer instances on free loopback ports over an Application with small test
 * pages, and drives them through Poco HTTP and HTTPS clients or raw sockets to check answers,
 * headers, sessions, events, data fetches and login handling. ServerFixture gives each test a
 * fresh temporary directory holding a 4000-byte stylesheet, plus settings and a loopback
 * configuration. The open, post, click and postData helpers follow a visit: GET / yields a cookie
 * and a redirect to the session's base, whose page yields the token that later posts carry. The
 * SlowPage counters sit at namespace level and are shared across request threads, so tests read
 * them only after joining those threads.
 */
#include <malloc.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <fstream>

#include "platform/web/pages/application.h"
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/fetch_control.h"
#include "platform/web/http/http_server.h"
#include "platform/web/http/request_checks.h"

using namespace web;

namespace {
// One answer as the helpers see it: the numeric status, the whole body read to its end, and the
// full response head for header checks.
struct Reply {
    int status = 0;
    std::string body;
    Poco::Net::HTTPResponse head;
};

// Sends a GET on the given session and reads the whole answer. Every pair in hdr is set on the
// request, which lets callers add Cookie, Host or Accept-Encoding. The session keeps its
// connection, so several calls may share one keep-alive connection.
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

// Binds a listening socket to port 0 so the system picks a free port, reads that port, and closes
// the socket when s goes out of scope on return.
int freePort() {
    Poco::Net::ServerSocket s(Poco::Net::SocketAddress("127.0.0.1", 0));
    return s.address().port();
}

// Each test gets a directory named after the process id, so runs in separate processes do not
// share files.
struct ServerFixture : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("web-server-test-" + std::to_string(::getpid()));
    void SetUp() override {
        // Removes what an earlier run with the same id left, so every test starts from the same
        // tree.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "www" / "css");
        // 4000 repeated bytes give a known plain size and compress well, which the gzip check
        // relies on.
        std::ofstream(dir / "www" / "css" / "site.css") << std::string(4000, 'a');
    }
    // A server's configuration on a free port of the loopback address.
    static ServerConfig loopback() {
        // Port 0 lets the server pick its own port, which tests then read back through
        // server.port().
        ServerConfig c;
        c.bindAddress = "127.0.0.1";
        c.port = 0;
        return c;
    }
    // Static files come from the www folder and session caches go under cache, both inside the
    // test's own directory.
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
    HttpServer server(app, loopback());
    server.start();
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(server.port()));

    // A plain GET returns the stylesheet unchanged at 4000 bytes, with a CSS content type and an
    // hour of public caching.
    auto plain = get(http, "/css/site.css");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body.size(), 4000u);
    EXPECT_EQ(plain.head.getContentType(), "text/css; charset=utf-8");
    EXPECT_EQ(plain.head.get("Cache-Control"), "public, max-age=3600");
    // With gzip accepted, the test expects a gzip-encoded body far below the 4000 plain bytes,
    // under 200.
    auto gz = get(http, "/css/site.css", {{"Accept-Encoding", "gzip, deflate"}});
    EXPECT_EQ(gz.head.get("Content-Encoding"), "gzip");
    EXPECT_LT(gz.body.size(), 200u);
    // Sending back the ETag of the first answer must yield 304 Not Modified.
    auto again = get(http, "/css/site.css", {{"If-None-Match", plain.head.get("ETag")}});
    EXPECT_EQ(again.status, 304);
    // Paths that climb out of wwwroot, whether written as plain ".." or percent-encoded as %2e%2e,
    // must both answer 404.
    EXPECT_EQ(get(http, "/../web-server-test/www/css/site.css").status, 404);
    EXPECT_EQ(get(http, "/css/%2e%2e/%2e%2e/cache").status, 404);
}

// A page worker that built and freed a large page (a note of thousands of list items: one string
// of megabytes and many small blocks) hands the memory back to the system when it frees it. Freed
// memory at the top of a worker's own arena is out of malloc_trim's reach: it goes back on free
// or not at all.
TEST_F(ServerFixture, AWorkersLargePageGoesBackToTheSystemWhenFreed) {
#if defined(__SANITIZE_ADDRESS__)
    // The check reads glibc's mallinfo2 counters, and they only describe glibc's own allocator.
    GTEST_SKIP() << "the address sanitizer has an allocator of its own";
#else
    Application app(settings());
    HttpServer server(app, loopback());
    server.start();
    // The arena total is read before the worker thread runs, as the baseline for both later
    // checks.
    const std::size_t before = mallinfo2().arena;
    std::size_t mapped = 0, grown = 0;
    std::thread worker([&] {
        // A single 6 MiB string (6u << 20 bytes) stands for the page's large markup string.
        std::string page(6u << 20, 'x');
        // hblkhd counts bytes in mmapped blocks, and it is read while the 6 MiB block is still
        // alive.
        mapped = mallinfo2().hblkhd;
        std::vector<std::string> nodes;
        // 40000 strings of 1000 bytes come to about 38 MiB of small blocks, enough to exceed the
        // 30 MiB growth checked below.
        for (int i = 0; i < 40000; ++i) nodes.emplace_back(1000, 'n');
        grown = mallinfo2().arena;
        // Reads one byte from each buffer, so both allocations are in use before the lambda
        // returns and frees them.
        EXPECT_EQ(page[page.size() / 2] + nodes.back()[0], 'x' + 'n');
    });
    worker.join();
    // Expects the 6 MiB block to be mmapped and not carved from an arena.
    EXPECT_GE(mapped, 6u << 20) << "a block of a page's size comes straight from the system";
    // The arena must have grown by more than 30 MiB while the small blocks were alive.
    EXPECT_GT(grown, before + (30u << 20));
    // Once the thread has joined and freed everything, the arena must sit within 8 MiB of the
    // baseline.
    EXPECT_LT(mallinfo2().arena, before + (8u << 20)) << "the worker's arena kept what it freed";
#endif
}

TEST_F(ServerFixture, PortsOutsideTheRangeAreRefusedClearly) {
    Application app(settings());
    ServerConfig cfg;
    // 70000 lies above 65535, the largest TCP port, so construction must throw invalid_argument
    // naming that value.
    cfg.port = 70000;
    try {
        HttpServer server(app, cfg);
        // Reached only if the constructor accepted the port.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("70000"), std::string::npos);
    }
}

// A second server on a port the first already holds must throw runtime_error from its constructor,
// without any start call.
TEST_F(ServerFixture, ASecondServerOnABusyPortFailsAtOnce) {
    Application app(settings());
    ServerConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    cfg.port = 0;
    HttpServer first(app, cfg);
    first.start();
    // Port 0 becomes the real port the first server bound, so the second server asks for a busy
    // port.
    cfg.port = first.port();
    try {
        HttpServer second(app, cfg);
        FAIL() << "a second server bound the busy port";
    } catch (const std::runtime_error& e) {
        // The message must name the port as "port N is in use".
        EXPECT_NE(std::string(e.what()).find("port " + std::to_string(cfg.port) + " is in use"), std::string::npos)
            << e.what();
    }
    // The first server still answers every connection.
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(first.port()));
    // The failed second construction must leave the first server answering normally.
    EXPECT_EQ(get(http, "/css/site.css").status, 200);
}

TEST_F(ServerFixture, HttpsServesBesidePlainHttpWithSecureCookies) {
    // Writes a self-signed certificate and key into the test directory. The command's output is
    // discarded and only its exit status is checked below.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " +
                      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
    // Skips the test when no openssl command is on the PATH.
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
    // HTTP stays on port 0, while HTTPS gets a port found free just beforehand through freePort.
    cfg.httpsPort = freePort();
    cfg.certFile = dir / "cert.pem";
    cfg.keyFile = dir / "key.pem";
    // The self-signed certificate also serves as its own root.
    cfg.rootCertFile = dir / "cert.pem";
    HttpServer server(app, cfg);
    server.start();

    // VERIFY_NONE, because the certificate is self-signed and no client-side trust store names it.
    Poco::Net::Context::Ptr ctx = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                         Poco::Net::Context::VERIFY_NONE);
    Poco::Net::HTTPSClientSession https("127.0.0.1", static_cast<Poco::UInt16>(server.httpsPort()), ctx);
    auto r = get(https, "/");
    // A GET of / over HTTPS answers 303 with a session cookie and a Location naming the session's
    // page.
    EXPECT_EQ(r.status, 303);
    std::string cookie = r.head.get("Set-Cookie");
    // Over HTTPS the cookie must be marked HttpOnly, Secure and SameSite=Lax.
    EXPECT_NE(cookie.find("; HttpOnly; Secure; SameSite=Lax"), std::string::npos);
    std::string location = r.head.get("Location");
    // Only the name=value part of Set-Cookie, the text before the first ';', is sent back as
    // Cookie.
    auto page = get(https, location, {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"web-page\""), std::string::npos);

    // 31536000 seconds is 365 days of 86400 seconds each.
    EXPECT_EQ(page.head.get("Strict-Transport-Security"), "max-age=31536000");
    // The session's address without its browser's cookie gives a new visit, not the page.
    EXPECT_EQ(get(https, location).head.get("Location"), "/");

    // Plain HTTP is sent to HTTPS, the session's pages too: they are never served in clear.
    for (const std::string& path : {std::string("/"), location, std::string("/css/site.css?v=1")}) {
        // A fresh plain connection for each path, on the HTTP port.
        Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(server.port()));
        // The Host header carries a name and port of its own, so the redirect can be seen to keep
        // the name and replace the port.
        auto plain = get(http, path, {{"Cookie", cookie.substr(0, cookie.find(';'))}, {"Host", "crm.example:8080"}});
        EXPECT_EQ(plain.status, 308) << path;
        EXPECT_EQ(plain.head.get("Location"), "https://crm.example:" + std::to_string(server.httpsPort()) + path);
        // A redirect over plain HTTP must carry neither a cookie nor the HSTS header.
        EXPECT_FALSE(plain.head.has("Set-Cookie"));
        EXPECT_FALSE(plain.head.has("Strict-Transport-Security"));
    }
}


// Runs the same request twice: first without a trustedProxy setting, then with it set to the
// loopback address the client connects from.
TEST_F(ServerFixture, ForwardedAddressOnlyFromTheTrustedProxy) {
    for (bool trusted : {false, true}) {
        AppSettings st = settings();
        if (trusted) st.trustedProxy = "127.0.0.1";
        Application app(st);
        std::string address, agent, url;
        // The callback copies the session's address, agent and URL into locals once the first GET
        // starts a session.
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
        // In both runs the application URL is built from the Host header.
        EXPECT_EQ(url, "http://crm.example:8080/");
    }
}

namespace {
// How many click handlers are running at once across all sessions, and the highest count seen;
// read after every thread joins.
std::atomic<int> inside{0}, maxInside{0};
std::mutex sessionsMutex;
std::map<const Session*, int> perSession;  // requests of a session inside a handler at once
// The highest per-session count seen, written under sessionsMutex.
int maxPerSession = 0;

// An async button whose handler counts itself in and out both per session and overall, and holds
// each request long enough for requests to overlap.
struct SlowPage : Page {
    explicit SlowPage(PageContext& c) : Page(c) {}
    Button btnslow{this, "btnslow", "Slow", [this] {
                       {
                           std::lock_guard l(sessionsMutex);
                           // Raises this session's in-handler count and records the peak, under
                           // the mutex, because several request threads run this at once.
                           maxPerSession = std::max(maxPerSession, ++perSession[&session()]);
                       }
                       int now = ++inside;
                       int seen = maxInside.load();
                       // Atomic max: on failure compare_exchange_weak reloads seen, and the loop
                       // ends once the exchange succeeds or the stored peak is already at least
                       // now.
                       while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {}
                       // 150 ms keeps each handler running long enough for concurrent requests to
                       // meet inside it.
                       std::this_thread::sleep_for(std::chrono::milliseconds(150));
                       --inside;
                       std::lock_guard l(sessionsMutex);
                       --perSession[&session()];
                   },
                   Button::Mode::Async};
};

// What a client must hold to post to a session: the cookie's name=value, the session's base path,
// and the page's token.
struct Visit {
    std::string cookie, base, token;
};

// Opens a session as a browser would: GET / for a cookie and redirect, then GET of that base with
// the cookie to obtain the page and its token.
Visit open(int port) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Visit v;
    auto r = get(http, "/");
    // The cookie is the text of Set-Cookie before its first ';'.
    v.cookie = r.head.get("Set-Cookie").substr(0, r.head.get("Set-Cookie").find(';'));
    v.base = r.head.get("Location");
    auto page = get(http, v.base, {{"Cookie", v.cookie}});
    // The marker "token":" is 9 characters long, so at lands on the first character of the token's
    // value.
    auto at = page.body.find("\"token\":\"") + 9;
    // Takes 32 characters as the token, the length the page is expected to print.
    v.token = page.body.substr(at, 32);
    return v;
}

// Posts a click on btnslow to the visit's event address on a fresh connection, and returns only
// the status.
int click(int port, const Visit& v) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, v.base + "event", Poco::Net::HTTPMessage::HTTP_1_1);
    std::string body = "__token=" + v.token + "&__target=btnslow&__event=click";
    req.setContentType("application/x-www-form-urlencoded");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    req.set("Cookie", v.cookie);
    // The body is written into the stream sendRequest returns, after the Content-Length header has
    // been set to its size.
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
    HttpServer server(app, loopback());
    server.start();
    // Two separate visits give two sessions, each with its own cookie and token.
    Visit a = open(server.port()), b = open(server.port());

    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    // Three clicks per session, all six on their own threads, so requests of one session compete
    // and so do the two sessions.
    for (const Visit* v : {&a, &a, &a, &b, &b, &b})
        threads.emplace_back([&, v] { ok += click(server.port(), *v) == 200; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 6);
    // With three clicks per session and a peak of 1, the server ran one session's requests one
    // after another.
    EXPECT_EQ(maxPerSession, 1);  // never two requests of one session at once
    // A total peak of 2 shows the two sessions did overlap.
    EXPECT_EQ(maxInside, 2);      // but the two sessions in parallel
}

namespace {
struct ActionsPage : Page {
    // Counts full renders of region; the event test checks the count stays the same.
    explicit ActionsPage(PageContext& c) : Page(c) { region.onRender([this] { ++regionRenders; }); }
    int regionRenders = 0;
    Edit edt{this, "edt", "old"};
    Label lbl{this, "lbl", "before"};
    Dialog dlg{this, "dlg", "Dialog"};
    Region region{this, "region"};
    Label inRegion{&region, "inregion", "x"};
    // The handler changes an edit's value, a label's text, the dialog's open state and raises a
    // notice, one of each kind of change.
    Button btngo{this, "btngo", "Go", [this] {
                     edt.setText("new");
                     lbl.setText("after <b>");
                     dlg.open();
                     notify("done", MessageKind::Success);
                 },
                 Button::Mode::Async};
};

// An event posted from the visit's page with the browser's cookie: the answer, and its JSON.
Reply post(int port, const Visit& v, const std::string& body) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, v.base + "event", Poco::Net::HTTPMessage::HTTP_1_1);
    req.setContentType("application/x-www-form-urlencoded");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    req.set("Cookie", v.cookie);
    http.sendRequest(req) << body;
    Reply r;
    Poco::StreamCopier::copyToString(http.receiveResponse(r.head), r.body);
    r.status = r.head.getStatus();
    return r;
}

// Parses the body as JSON, and throws if the answer is not JSON.
nlohmann::json postEvent(int port, const Visit& v, const std::string& body) {
    return nlohmann::json::parse(post(port, v, body).body);
}
}  // namespace

TEST_F(ServerFixture, AnEventAnswersWithWhatChangedOnly) {
    Application app(settings());
    app.setMainForm<ActionsPage>();
    HttpServer server(app, loopback());
    server.start();
    Visit v = open(server.port());
    // A base is "/_s/", a 40-character id and "/", so substr(4, 40) takes the session id that
    // findSession expects.
    auto* page = dynamic_cast<ActionsPage*>(app.findSession(v.base.substr(4, 40))->activePage());
    ASSERT_TRUE(page);
    // The render count before the event, for comparison afterwards.
    int rendersBefore = page->regionRenders;

    // The post also sends "typed" for edt, yet the expected value action carries "new", the text
    // the handler set afterwards.
    auto j = postEvent(server.port(), v, "__token=" + v.token + "&__target=btngo&__event=click&v.edt=typed&v.dlg=0");
    const auto& a = j["actions"];
    // Exactly four actions, one for each change the handler made, in the order it made them.
    ASSERT_EQ(a.size(), 4u) << j.dump();
    EXPECT_EQ(a[0], (nlohmann::json{{"op", "value"}, {"id", "edt"}, {"value", "new"}}));
    EXPECT_EQ(a[1]["op"], "replace");
    EXPECT_EQ(a[1]["id"], "lbl");
    // The label is replaced by its freshly rendered markup, with "<b>" HTML-escaped.
    EXPECT_EQ(a[1]["html"], "<span id=\"lbl\" data-wc=\"label\">after &lt;b&gt;</span>");
    EXPECT_EQ(a[2], (nlohmann::json{{"op", "dialogOpen"}, {"id", "dlg"}}));
    EXPECT_EQ(a[3]["op"], "notify");
    EXPECT_EQ(page->regionRenders, rendersBefore);  // render callbacks are for full renders

    // A value for a control the page does not have, or a target it does not have, changes nothing.
    auto none = postEvent(server.port(), v, "__token=" + v.token + "&__target=nothing&v.other=1&v.edt=new");
    // The actions array must be empty: the unknown target and the unknown control are both
    // ignored, and edt already holds "new", so nothing changes.
    EXPECT_TRUE(none["actions"].empty()) << none.dump();
}

namespace {
// Sends `raw` as it stands and gives the status of the answer (0 when the server only closed).
int rawStatus(int port, const std::string& raw) {
    // A raw socket sends bytes exactly as given, so it can carry duplicate or conflicting headers
    // that a Poco request object would not produce.
    Poco::Net::StreamSocket sock(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
    // Five seconds, so a server that neither answers nor closes cannot block the test forever.
    sock.setReceiveTimeout(Poco::Timespan(5, 0));
    sock.sendBytes(raw.data(), static_cast<int>(raw.size()));
    char buf[256] = {0};
    // Reads at most 255 bytes, leaving room for the zero the buffer was filled with; the status
    // line falls well within that.
    const int n = sock.receiveBytes(buf, sizeof buf - 1);
    const std::string head(buf, n > 0 ? static_cast<size_t>(n) : 0);
    // "HTTP/1.1 " is 9 characters, so the three digits after it are the status; anything else,
    // including an empty read when the server closed, gives 0.
    return head.rfind("HTTP/1.", 0) == 0 ? std::stoi(head.substr(9, 3)) : 0;
}
}  // namespace

TEST_F(ServerFixture, AMessageLengthThatReadsTwoWaysOrNoHostIsRefused) {
    Application app(settings());
    HttpServer server(app, loopback());
    server.start();
    // The request line and a Host header, without the blank line that ends the head; each case
    // adds its own headers and body.
    const std::string get = "GET /css/site.css HTTP/1.1\r\nHost: a\r\n";
    const struct { std::string request; int status; } cases[] = {
        {get + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
        {get + "Content-Length: 5\r\ncontent-length: 0\r\n\r\nhello", 400},
        {get + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {get + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
        {get + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 200},  // the same length twice is one length
        {get + "Content-Length: 0\r\n\r\n", 200},
        {"GET /css/site.css HTTP/1.1\r\n\r\n", 400},                        // no host named
        {"GET /css/site.css HTTP/1.0\r\n\r\n", 200},                        // optional in HTTP/1.0
        {"GET / HTTP/1.1\r\n\r\n", 400},
        {get + "Host: b\r\n\r\n", 400},                                     // two hosts
    };
    // Each raw request goes on its own connection, and the request is printed when a status
    // differs.
    for (const auto& c : cases) EXPECT_EQ(rawStatus(server.port(), c.request), c.status) << c.request;
}

TEST_F(ServerFixture, EveryAnswerCarriesTheSecurityHeaders) {
    Application app(settings());
    // A page with no controls, so / has a main form to redirect to.
    struct Start : Page {
        explicit Start(PageContext& c) : Page(c) {}
    };
    app.setMainForm<Start>();
    HttpServer server(app, loopback());
    server.start();
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(server.port()));
    auto start = get(http, "/");
    // The cookie from the start answer is reused for the page and for the download address.
    const std::string cookie = start.head.get("Set-Cookie").substr(0, start.head.get("Set-Cookie").find(';'));
    // Covers a redirect, a page, a static file, a missing file, and a download path under a
    // made-up 40-character session id.
    const std::vector<Reply> replies = {start, get(http, start.head.get("Location"), {{"Cookie", cookie}}),
                                        get(http, "/css/site.css"), get(http, "/missing.txt"),
                                        get(http, "/_s/" + std::string(40, 'a') + "/dl/x", {{"Cookie", cookie}})};
    for (const auto& r : replies) {
        EXPECT_EQ(r.head.get("X-Frame-Options", ""), "SAMEORIGIN") << r.status;
        EXPECT_EQ(r.head.get("Content-Security-Policy", ""), "frame-ancestors 'self'") << r.status;
        EXPECT_EQ(r.head.get("X-Content-Type-Options", ""), "nosniff") << r.status;
        EXPECT_EQ(r.head.get("Referrer-Policy", ""), "same-origin") << r.status;
        // Without an HTTPS port the server must not send HSTS, even on its session pages.
        EXPECT_FALSE(r.head.has("Strict-Transport-Security"));  // plain HTTP without an HTTPS port
    }
}

namespace {
// The page a successful login moves to; it has no content of its own.
struct Inside : Page {
    explicit Inside(PageContext& c) : Page(c) {}
};
// A login button that marks the session as logged in, renews it, and only then moves to Inside.
struct Gate : Page {
    explicit Gate(PageContext& c) : Page(c) {}
    Button btnin{this, "btnin", "In", [this] {
                     session().setLoggedIn(true);
                     session().renew();
                     MoveToPage<Inside>();
                 },
                 Button::Mode::Async};
};

// Logs in as one user: its sessions count against that user's cap.
struct UserGate : Page {
    // Logs in like Gate, but also counts the login under the fixed name "same user", so every
    // session it logs in counts toward that one user's cap.
    explicit UserGate(PageContext& c) : Page(c) {}
    Button btnin{this, "btnin", "In", [this] {
                     session().setLoggedIn(true);
                     session().renew();
                     session().app().countLogin(session(), "same user");
                     MoveToPage<Inside>();
                 },
                 Button::Mode::Async};
};

// Clicks "btnin" and gives the address the answer sends the browser to.
std::string logIn(int port, const Visit& v) {
    // The first action of a login's answer is expected to carry the new session's address in
    // "url".
    return postEvent(port, v, "__token=" + v.token + "&__target=btnin&__event=click")["actions"][0]["url"];
}

// The name=value part of Set-Cookie, or "" when the answer set no cookie, because get() is given
// "" as the default.
std::string cookieOf(const Reply& r) {
    const std::string c = r.head.get("Set-Cookie", "");
    return c.substr(0, c.find(';'));
}
}  // namespace

TEST_F(ServerFixture, BrowserKeysComeFromTheServerAndALoginRenewsThem) {
    Application app(settings());
    app.setMainForm<Gate>();
    HttpServer server(app, loopback());
    server.start();
    const int port = server.port();
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));

    // A key the server never gave is not adopted; one it gave to a live session is kept.
    const std::string planted = "websession_browser=" + std::string(32, 'a');
    // A cookie holding a key the server never issued must be replaced with a new one.
    auto first = get(http, "/", {{"Cookie", planted}});
    ASSERT_FALSE(cookieOf(first).empty());
    EXPECT_NE(cookieOf(first), planted);
    // Sending back the key the server did issue must not bring a new Set-Cookie.
    EXPECT_FALSE(get(http, "/", {{"Cookie", cookieOf(first)}}).head.has("Set-Cookie"));

    // A login gives the session a new id and key; the old id and the old key stop working.
    Visit v = open(port);
    // The login post is built by hand here because the test needs its Set-Cookie header as well as
    // its JSON body.
    Poco::Net::HTTPClientSession ev("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, v.base + "event", Poco::Net::HTTPMessage::HTTP_1_1);
    const std::string body = "__token=" + v.token + "&__target=btnin&__event=click";
    req.setContentType("application/x-www-form-urlencoded");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    req.set("Cookie", v.cookie);
    ev.sendRequest(req) << body;
    Reply r;
    Poco::StreamCopier::copyToString(ev.receiveResponse(r.head), r.body);
    // Renewal gives the browser a new key, seen in this answer's cookie.
    const std::string newCookie = cookieOf(r);
    ASSERT_FALSE(newCookie.empty());
    EXPECT_NE(newCookie, v.cookie);
    const auto actions = nlohmann::json::parse(r.body)["actions"];
    ASSERT_EQ(actions.size(), 1u) << r.body;
    // The single action carries the renewed session's new base.
    const std::string newBase = actions[0]["url"];
    EXPECT_NE(newBase, v.base);
    // The test expects three sessions: renewing the logged-in session does not add to the ones the
    // earlier visits made.
    EXPECT_EQ(app.sessionCount(), 3u);

    // Of the four combinations of old or new base with old or new cookie, only the new base with
    // the new cookie reaches the page; the rest are redirected to /.
    EXPECT_EQ(get(http, v.base, {{"Cookie", v.cookie}}).head.get("Location"), "/");
    EXPECT_EQ(get(http, v.base, {{"Cookie", newCookie}}).head.get("Location"), "/");
    EXPECT_EQ(get(http, newBase, {{"Cookie", v.cookie}}).head.get("Location"), "/");
    EXPECT_EQ(get(http, newBase, {{"Cookie", newCookie}}).status, 200);
}

TEST_F(ServerFixture, AFormFieldAboveTheCapIsRefusedAndNotTaken) {
    Application app(settings());
    app.setMainForm<ActionsPage>();
    HttpServer server(app, loopback());
    server.start();
    Visit v = open(server.port());
    auto* page = dynamic_cast<ActionsPage*>(app.findSession(v.base.substr(4, 40))->activePage());
    ASSERT_TRUE(page);
    // Posts an edt value exactly at kMaxFormValue, then one character longer.
    for (const std::size_t size : {std::size_t(kMaxFormValue), std::size_t(kMaxFormValue) + 1}) {
        Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(server.port()));
        Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, v.base + "event", Poco::Net::HTTPMessage::HTTP_1_1);
        const std::string body = "__token=" + v.token + "&__target=nothing&v.edt=" + std::string(size, 'x');
        req.setContentType("application/x-www-form-urlencoded");
        req.setContentLength(static_cast<std::streamsize>(body.size()));
        req.set("Cookie", v.cookie);
        http.sendRequest(req) << body;
        Poco::Net::HTTPResponse resp;
        std::string out;
        Poco::StreamCopier::copyToString(http.receiveResponse(resp), out);
        // At the cap the value is accepted and edt takes all of it.
        if (size == std::size_t(kMaxFormValue)) {
            EXPECT_EQ(resp.getStatus(), 200);
            EXPECT_EQ(page->edt.text().size(), size);
        } else {
            EXPECT_NE(resp.getStatus(), 200);
            // One over the cap must fail, and edt keeps the kMaxFormValue characters from the
            // previous pass.
            EXPECT_EQ(page->edt.text().size(), size - 1);  // the value of before stays
        }
    }
}

namespace {
// A list of 30 generated names that the browser fetches through the data route.
struct NameList : FetchControl {
    // Declares NAME and CITY as the control's columns; a click on a row stores that row's key in
    // picked.
    NameList(Container* parent, std::string name) : FetchControl(parent, std::move(name), {"NAME", "CITY"}) {
        onRowEvent("click", [this](const std::string& key) { picked = key; });
    }
    int fetches = 0;
    FetchRequest last;
    std::string picked;
    Html renderControl() override { return raw("<div" + attrs("names") + "></div>"); }
    // Counts calls and keeps the last request, so tests can check what reached the control after
    // the server validated it.
    void fetch(const FetchRequest& r, FetchAnswer& a) override {
        ++fetches;
        last = r;
        std::vector<int> match;
        for (int i = 1; i <= 30; ++i)
            if (("Name " + std::to_string(i)).find(r.filterText("NAME")) != std::string::npos) match.push_back(i);
        // Any descending first sort reverses the list, so those eleven become 19, 18, ..., 10, 1.
        if (!r.sort.empty() && r.sort[0].descending) std::reverse(match.begin(), match.end());
        // total is the number of matches before the window, 11 in that example.
        a.total = match.size();
        // Adds rows from offset while fewer than limit have been added: offset 1 and limit 2 over
        // 19, 18, 17, ... gives K18 and K17.
        for (size_t k = r.offset; k < match.size() && k - r.offset < r.limit; ++k)
            a.add("K" + std::to_string(match[k])).cell("NAME", "Name " + std::to_string(match[k]));
    }
};

// A page holding only the name list, under the control name "names".
struct DataPage : Page {
    explicit DataPage(PageContext& c) : Page(c) {}
    NameList names{this, "names"};
};

// A status and raw body, for answers that are not always JSON.
struct Answer {
    int status = 0;
    std::string body;
};

// Posts a JSON body to the visit's data address, with the token and control name in the query.
Answer postData(int port, const Visit& v, const std::string& query, const std::string& body) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_POST, v.base + "data?" + query, Poco::Net::HTTPMessage::HTTP_1_1);
    req.setContentType("application/json");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    req.set("Cookie", v.cookie);
    http.sendRequest(req) << body;
    Poco::Net::HTTPResponse resp;
    Answer a;
    Poco::StreamCopier::copyToString(http.receiveResponse(resp), a.body);
    a.status = resp.getStatus();
    return a;
}

// Each data test gets its own application, server and opened visit, plus a pointer to the list on
// the session's page.
struct DataFixture : ServerFixture {
    std::unique_ptr<Application> app;
    std::unique_ptr<HttpServer> server;
    Visit v;
    NameList* names = nullptr;
    void SetUp() override {
        ServerFixture::SetUp();
        app = std::make_unique<Application>(settings());
        app->setMainForm<DataPage>();
        ServerConfig cfg;
        cfg.bindAddress = "127.0.0.1";
        cfg.port = 0;
        server = std::make_unique<HttpServer>(*app, cfg);
        server->start();
        v = open(server->port());
        // The pointer stays valid while the session's page lives, which covers the whole test.
        names = &dynamic_cast<DataPage*>(app->findSession(v.base.substr(4, 40))->activePage())->names;
    }
    // Without a token argument the visit's own token is used; control defaults to the list's name.
    Answer data(const std::string& body, const std::string& token = {}, const std::string& control = "names") {
        return postData(server->port(), v, "t=" + (token.empty() ? v.token : token) + "&c=" + control, body);
    }
};
}  // namespace

TEST_F(DataFixture, AWindowOfRowsSortedAndFilteredByTheControlsOwnColumns) {
    // Asks for the second and third rows of the names holding "Name 1", sorted by NAME descending.
    auto a = data(R"({"offset": 1, "limit": 2, "sort": [{"column": "NAME", "dir": "desc"}], "filter": {"NAME": "Name 1"}})");
    ASSERT_EQ(a.status, 200) << a.body;
    auto j = nlohmann::json::parse(a.body);
    EXPECT_EQ(j["total"], 11);  // Name 1, Name 10 .. Name 19
    EXPECT_EQ(j["offset"], 1);
    ASSERT_EQ(j["rows"].size(), 2u);
    // Rows carry their key and only the cells the control filled.
    EXPECT_EQ(j["rows"][0], (nlohmann::json{{"key", "K18"}, {"cells", {{"NAME", "Name 18"}}}}));
    EXPECT_EQ(j["rows"][1]["key"], "K17");
    EXPECT_EQ(names->last.sort[0].column, "NAME");

    // An event may name a key the control sent, and no other.
    postEvent(server->port(), v, "__token=" + v.token + "&__target=names&__event=click&__arg=K17");
    EXPECT_EQ(names->picked, "K17");
    // K19 matched the filter but was never sent, and the other values were never sent as keys
    // either.
    for (std::string forged : {"K19", "K1", "", "Name 17"}) {
        auto refused = postEvent(server->port(), v, "__token=" + v.token + "&__target=names&__event=click&__arg=" + forged);
        ASSERT_EQ(refused["actions"].size(), 1u) << forged;
        EXPECT_EQ(refused["actions"][0]["op"], "message");
        // A refused key gets a single message action, and picked keeps K17.
        EXPECT_NE(refused["actions"][0]["html"].get<std::string>().find("not on the page any more"), std::string::npos);
        EXPECT_EQ(names->picked, "K17");
    }
}

TEST_F(DataFixture, AForgedOrStaleTokenRunsNothing) {
    // A 32-character token the server never issued still answers 200, with one navigate action
    // back to the session's own base.
    auto forged = data("{}", std::string(32, 'f'));
    EXPECT_EQ(forged.status, 200);
    EXPECT_EQ(nlohmann::json::parse(forged.body)["actions"],
              (nlohmann::json::array({{{"op", "navigate"}, {"url", v.base}}})));
    // With no t parameter at all the answer is 400.
    EXPECT_EQ(postData(server->port(), v, "c=names", "{}").status, 400);  // no token at all
    EXPECT_EQ(names->fetches, 0);

    // Another browser with this session's address and token gets a new visit, not rows.
    Visit stranger = v;
    // A browser key the server never issued, paired with this session's base and token.
    stranger.cookie = "websession_browser=" + std::string(32, '0');
    auto other = postData(server->port(), stranger, "t=" + v.token + "&c=names", "{}");
    EXPECT_EQ(nlohmann::json::parse(other.body)["actions"][0]["url"], "/");
    // Neither request may reach the control's fetch.
    EXPECT_EQ(names->fetches, 0);
}

TEST_F(DataFixture, RequestsBeyondTheControlAreRefusedClearly) {
    struct Case {
        std::string body, control;
        int status;
        std::string text;
    };
    // Each case names a body, a control, the expected status and a phrase the answer's text must
    // contain.
    for (const Case& c : std::vector<Case>{
             {R"({"sort": [{"column": "PASSWORD"}]})", "names", 400, "Unknown sort column \"PASSWORD\"."},
             {R"({"sort": [{"column": "NAME", "dir": "sideways"}]})", "names", 400, "asc"},
             {R"({"filter": {"NAME; DROP TABLE": "x"}})", "names", 400, "Unknown filter column"},
             {R"({"filter": {"NAME": 5}})", "names", 400, "map columns to texts"},
             {R"({"offset": -1})", "names", 400, "\"offset\" must be a whole number"},
             // a window near the end of the counters: refused before any statement runs
             {R"({"offset": 9223372036854775800, "limit": 100})", "names", 400, "\"offset\" must be at most"},
             {R"({"offset": 18446744073709551615})", "names", 400, "\"offset\" must be"},
             {R"({"from": "2026-02-30"})", "names", 400, "\"from\" must be a date"},
             {R"({"to": "2026-03-01T24:00"})", "names", 400, "\"to\" must be a date"},
             {"{not json", "names", 400, "not valid JSON"},
             {"[]", "names", 400, "JSON object"},
             {"{}", "nothere", 400, "Unknown data control"},
             {std::string(70000, ' '), "names", 413, "too large"},
         }) {
        // The default token is used, so only the body or the control name makes each case fail.
        auto a = data(c.body, {}, c.control);
        EXPECT_EQ(a.status, c.status) << c.body.substr(0, 60);
        EXPECT_NE(a.body.find(c.text), std::string::npos) << a.body;
    }
    // No refused request reached the control.
    EXPECT_EQ(names->fetches, 0);

    // What a grid or calendar may send: a limit is capped, the range comes in the statements' form.
    auto ok = data(R"({"limit": 5000, "from": "2026-03-01", "to": "2026-03-31T18:30"})");
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(names->last.limit, FetchRequest::kMaxLimit);
    EXPECT_EQ(names->last.from, "2026-03-01");
    // A date with T and hours and minutes reaches the control with a space and seconds added.
    EXPECT_EQ(names->last.to, "2026-03-31 18:30:00");
    // No filter is sent, so all 30 names come back.
    EXPECT_EQ(nlohmann::json::parse(ok.body)["rows"].size(), 30u);
}

TEST_F(ServerFixture, ASessionTheUsersCapEndedSaysSoOnItsPage) {
    AppSettings st = settings();
    // One session per user, so a second login under the same name ends the first session.
    st.maxSessionsPerUser = 1;
    Application app(st);
    app.setMainForm<UserGate>();
    HttpServer server(app, loopback());
    server.start();
    const int port = server.port();
    const Visit first = open(port);
    const std::string firstBase = logIn(port, first);
    const Visit second = open(port);
    logIn(port, second);
    // After the second login only one session remains.
    EXPECT_EQ(app.sessionCount(), 1u);

    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    const Reply page = get(http, firstBase);
    EXPECT_EQ(page.status, 200);
    // The ended session's address serves a page explaining why, and a link to log in again.
    EXPECT_NE(page.body.find("idle longest"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<a href=\"/\">Log in again</a>"), std::string::npos);
    // Another session id that no cap ended is sent to a new session, as before.
    EXPECT_EQ(get(http, "/_s/" + std::string(40, 'a') + "/").head.get("Location"), "/");
}


namespace {
// Logs in when its password field holds "right"; says "wrong" otherwise.
struct PasswordGate : Page {
    explicit PasswordGate(PageContext& c) : Page(c) {}
    Edit edtpassword{this, "edtpassword"};
    Button btnin{this, "btnin", "In", [this] {
                     // showMessage is returned through the void handler, so a wrong password stops
                     // here.
                     if (edtpassword.text() != "right") return showMessage(Html("wrong"), MessageKind::Warning);
                     session().setLoggedIn(true);
                     session().renew();
                     MoveToPage<Inside>();
                 },
                 Button::Mode::Async};
};

// The login page without a session: GET / answers it at once.
Visit loginPage(Poco::Net::HTTPClientSession& http) {
    // With loginPageWithoutSession set, GET / returns the login page itself, and that page's body
    // names its base.
    auto r = get(http, "/");
    Visit v;
    v.cookie = cookieOf(r);
    // The marker "base":" is 8 characters long, so at lands on the first character of the base.
    const auto at = r.body.find("\"base\":\"") + 8;
    v.base = r.body.substr(at, r.body.find('"', at) - at);
    return v;
}

Reply postLogin(int port, const Visit& v, const std::string& password) {
    // The token is "x": a login page served without a session is posted with that placeholder, and
    // the tests expect it to be accepted.
    return post(port, v, "__token=x&__target=btnin&__event=click&v.edtpassword=" + password);
}

// A server whose login page (Gate) is drawn without a session, started on a free loopback port.
template <class Gate>
struct LoginServer {
    // Turns on serving the login page without a session in whatever settings the caller passes.
    static AppSettings withoutSession(AppSettings st) {
        st.loginPageWithoutSession = true;
        return st;
    }
    explicit LoginServer(AppSettings st, ServerConfig config = ServerFixture::loopback())
        : app(withoutSession(std::move(st))), server((app.setMainForm<Gate>(), app), config) {
        server.start();
        port = server.port();
    }
    Application app;
    HttpServer server;
    int port = 0;
};
}  // namespace

// However many visitors come after it, a login page holds nothing on the server until it is posted:
// the caps of sessions waiting for a login turn over many times, and the page still logs in.
TEST_F(ServerFixture, ALoginPagePostedAfterTheCapsTurnedOverLogsIn) {
    auto st = settings();
    // Caps of 2, far below the 40 login pages drawn next.
    st.maxNewSessions = 2;
    st.maxNewSessionsPerAddress = 2;
    LoginServer<PasswordGate> served(st);
    Application& app = served.app;
    const int port = served.port;
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));

    const Visit mine = loginPage(http);
    // A login page's base starts with "/_s/lp.", and drawing it creates no session.
    ASSERT_EQ(mine.base.rfind("/_s/lp.", 0), 0u) << mine.base;
    EXPECT_EQ(app.sessionCount(), 0u);
    std::vector<Visit> crowd;
    // Forty more pages, well past both caps of 2.
    for (int i = 0; i < 40; ++i) crowd.push_back(loginPage(http));
    for (const auto& v : crowd) {
        // A failed login answers on its page and keeps no session.
        const auto r = postLogin(port, v, "wrong");
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("wrong"), std::string::npos) << r.body;
    }
    // Wrong passwords on all 40 pages still leave no sessions.
    EXPECT_EQ(app.sessionCount(), 0u);

    // The first page, posted now: logged in, at the address of its new session.
    const auto in = postLogin(port, mine, "right");
    const std::string newBase = nlohmann::json::parse(in.body)["actions"][0]["url"];
    // "/_s/", a 40-character id and "/" make 45 characters.
    ASSERT_EQ(newBase.size(), 4u + 40u + 1u) << in.body;
    EXPECT_EQ(get(http, newBase, {{"Cookie", cookieOf(in)}}).status, 200);
    EXPECT_EQ(app.sessionCount(), 1u);

    // The token names its browser: with another browser's key, or changed, the page says it had
    // expired and goes on at a new address of its browser's key, where the login then succeeds.
    Visit foreign = crowd.front();
    // The first crowd page's key posted to the first page's base, a pairing never issued together.
    foreign.base = mine.base;
    Visit forged = crowd.back();
    // One character inserted near the end changes the base of the last crowd page.
    forged.base.insert(forged.base.size() - 2, "A");
    for (Visit v : {foreign, forged}) {
        const auto sessions = app.sessionCount();
        const auto r = postLogin(port, v, "right");
        const auto actions = nlohmann::json::parse(r.body)["actions"];
        ASSERT_EQ(actions.size(), 2u) << r.body;
        EXPECT_EQ(actions[0]["op"], "base");
        EXPECT_EQ(actions[1]["op"], "message");
        EXPECT_EQ(actions[1]["html"], "The login page had expired. Please log in again.");
        EXPECT_EQ(app.sessionCount(), sessions);
        EXPECT_EQ(cookieOf(r), "");   // the browser's key stays
        // The base from the answer replaces the refused one, and a login there must succeed.
        v.base = actions[0]["base"];
        const auto again = postLogin(port, v, "right");
        EXPECT_EQ(nlohmann::json::parse(again.body)["actions"][0]["url"].get<std::string>().size(), 45u) << again.body;
    }
    // Three sessions: the first page's login and one from each retried page.
    EXPECT_EQ(app.sessionCount(), 3u);
}

// One login page per browser: every tab of a browser shows its key, so a page drawn before another
// tab's still logs in, also after the other tab logged in; the two sessions then share the key and
// both go on.
TEST_F(ServerFixture, TwoLoginPagesOfOneBrowserBothLogIn) {
    LoginServer<PasswordGate> served(settings());
    Application& app = served.app;
    const int port = served.port;
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));

    const Visit a = loginPage(http);
    ASSERT_FALSE(a.cookie.empty());
    // A second tab sends the key the first tab received, and the key is kept.
    const auto second = get(http, "/", {{"Cookie", a.cookie}});
    EXPECT_FALSE(second.head.has("Set-Cookie"));   // the key the browser holds is kept
    Visit b = a;
    const auto at = second.body.find("\"base\":\"") + 8;
    // The second tab's page names a base of its own.
    b.base = second.body.substr(at, second.body.find('"', at) - at);

    const auto inA = postLogin(port, a, "right");
    const std::string baseA = nlohmann::json::parse(inA.body)["actions"][0]["url"];
    ASSERT_EQ(baseA.rfind("/_s/", 0), 0u) << inA.body;
    ASSERT_FALSE(cookieOf(inA).empty());
    b.cookie = cookieOf(inA);   // the browser now shows the key of its logged-in session
    const auto inB = postLogin(port, b, "right");
    const std::string baseB = nlohmann::json::parse(inB.body)["actions"][0]["url"];
    ASSERT_EQ(baseB.size(), 45u) << inB.body;
    EXPECT_NE(baseB, baseA);
    // The test uses the key from the answer if one was set, or else the one the browser already
    // holds; either way it must equal that held key.
    const std::string cookie = cookieOf(inB).empty() ? b.cookie : cookieOf(inB);
    EXPECT_EQ(cookie, b.cookie);
    EXPECT_EQ(get(http, baseA, {{"Cookie", cookie}}).status, 200);
    EXPECT_EQ(get(http, baseB, {{"Cookie", cookie}}).status, 200);
    // Both logins keep their own session, two in all.
    EXPECT_EQ(app.sessionCount(), 2u);

    // A browser key the server did not make is replaced, as before.
    const auto planted = get(http, "/", {{"Cookie", "websession_browser=" + std::string(32, 'b')}});
    // A key the server did not issue gets a Set-Cookie with a different value.
    EXPECT_TRUE(planted.head.has("Set-Cookie"));
    EXPECT_NE(cookieOf(planted), "websession_browser=" + std::string(32, 'b'));
}

namespace {
// A login page as the application's: a failed login tells the application.
struct HoldingGate : Page {
    explicit HoldingGate(PageContext& c) : Page(c) {}
    Edit edtpassword{this, "edtpassword"};
    Button btnin{this, "btnin", "In", [this] {
                     if (edtpassword.text() == "right") {
                         session().setLoggedIn(true);
                         session().renew();
                         return MoveToPage<Inside>();
                     }
                     // Reports the failure to the application before showing the message; the test
                     // expects the answer to be held back after this.
                     session().app().noteFailedLogin(session());
                     showMessage(Html("wrong"), MessageKind::Warning);
                 },
                 Button::Mode::Async};
};
}  // namespace

// A failed login's answer waits its time on the connection, not on a worker: with one worker, a
// right password posted meanwhile is answered first, and a client gone during the wait harms nothing.
TEST_F(ServerFixture, AFailedLoginIsAnsweredLateWithoutHoldingAWorker) {
    using Clock = std::chrono::steady_clock;
    auto st = settings();
    // Failed logins are answered 1500 ms late, and the server has a single worker.
    st.failedLoginAnswerAfter = std::chrono::milliseconds(1500);
    auto config = loopback();
    config.maxThreads = 1;
    LoginServer<HoldingGate> served(st, config);
    const int port = served.port;
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));

    // One who posts a wrong password and leaves at once.
    {
        // A raw socket posts a wrong password and is closed at the end of this block without
        // reading the answer.
        const Visit gone = loginPage(http);
        Poco::Net::StreamSocket s(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
        const std::string body = "__token=x&__target=btnin&__event=click&v.edtpassword=wrong";
        const std::string head = "POST " + gone.base + "event HTTP/1.1\r\nHost: x\r\nCookie: " + gone.cookie +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        // The request line, head and body go out in one send.
        s.sendBytes((head + body).data(), static_cast<int>(head.size() + body.size()));
    }

    const Visit wrong = loginPage(http), right = loginPage(http);
    Clock::time_point wrongAnswered{}, rightAnswered{};
    Reply wrongReply;
    const auto posted = Clock::now();
    std::thread failing([&] {
        wrongReply = postLogin(port, wrong, "wrong");
        wrongAnswered = Clock::now();
    });
    // 100 ms gives the failing post time to reach the server before the right one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto in = postLogin(port, right, "right");
    rightAnswered = Clock::now();
    failing.join();

    EXPECT_NE(wrongReply.body.find("wrong"), std::string::npos) << wrongReply.body;
    // The wrong answer came no sooner than 1500 ms after posting.
    EXPECT_GE(wrongAnswered - posted, std::chrono::milliseconds(1500));
    EXPECT_EQ(nlohmann::json::parse(in.body)["actions"][0]["url"].get<std::string>().rfind("/_s/", 0), 0u) << in.body;
    // The right login, though posted later, was answered first, so the one worker was not held by
    // the waiting answer.
    EXPECT_LT(rightAnswered, wrongAnswered);
}

// A login post that the waits refuse anyway is answered as its page would answer it, held as every
// failed login is, before a session or page is made for it; another name's post goes on to its page.
TEST_F(ServerFixture, ALoginPostTheWaitsRefuseMakesNoSession) {
    using Clock = std::chrono::steady_clock;
    auto st = settings();
    st.loginNameControl = "edtuser";
    st.loginRefusalHeading = raw("Refused: ");
    // Refused logins wait 300 ms, and a single failure is free before a name must wait.
    st.failedLoginAnswerAfter = std::chrono::milliseconds(300);
    st.loginThrottle.freeFailures = 1;
    LoginServer<PasswordGate> served(st);
    Application& app = served.app;
    const int port = served.port;
    std::atomic<int> started{0};
    // started counts every session the application starts.
    app.onSessionStart([&](Session&) { ++started; });
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));

    // Records one failure for the name directly on the throttle, so that name must now wait.
    app.loginThrottle().begin({"crm.fdb", "sales1", "x", "192.0.2.1", {}}).failed();   // the name now waits
    const Visit v = loginPage(http);
    const int before = started;
    const auto posted = Clock::now();
    // The posted name differs from the recorded one by a leading space and letter case, and the
    // test still expects it refused.
    const auto r = post(port, v, "__token=x&__target=btnin&__event=click&v.edtuser=%20Sales1&v.edtpassword=right");
    // Refused as it is, the answer still waits the 300 ms a failed login waits.
    EXPECT_GE(Clock::now() - posted, std::chrono::milliseconds(300));
    const auto actions = nlohmann::json::parse(r.body)["actions"];
    ASSERT_EQ(actions.size(), 1u) << r.body;
    EXPECT_EQ(actions[0]["op"], "message");
    EXPECT_EQ(actions[0]["html"].get<std::string>().rfind("Refused: Too many failed logins for this user ID.", 0), 0u)
        << r.body;
    // The refusal started no session.
    EXPECT_EQ(started, before);
    EXPECT_EQ(app.sessionCount(), 0u);

    const auto in = post(port, v, "__token=x&__target=btnin&__event=click&v.edtuser=other&v.edtpassword=right");
    // Another name is not held back: it logs in and starts one session.
    EXPECT_EQ(nlohmann::json::parse(in.body)["actions"][0]["url"].get<std::string>().size(), 45u) << in.body;
    EXPECT_EQ(started, before + 1);
}

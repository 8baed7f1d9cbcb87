// The server's connection handling: kept-alive connections without a worker each, time limits
// and caps for slow or greedy clients, and the answer when a cap of new sessions is reached.
#include <unistd.h>
#include <gtest/gtest.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/pages/application.h"
#include "platform/web/http/answer_hold.h"
#include "platform/web/http/front_end.h"
#include "platform/web/http/http_server.h"

using namespace web;
using namespace std::chrono_literals;

namespace {

struct Answer {
    int status = 0;  // 0: the connection ended without an answer
    std::string head, body;
};

// Reads one answer (headers, then a body of its Content-Length) from the socket.
Answer readAnswer(Poco::Net::StreamSocket& s, std::string& pending) {
    Answer a;
    char buf[8192];
    const auto fill = [&] {
        try {
            const int n = s.receiveBytes(buf, sizeof buf);
            if (n <= 0) return false;
            pending.append(buf, static_cast<std::size_t>(n));
            return true;
        } catch (const Poco::Exception&) {
            return false;
        }
    };
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return a;
    a.head = pending.substr(0, end + 4);
    pending.erase(0, end + 4);
    a.status = std::stoi(a.head.substr(9, 3));
    std::size_t length = 0;
    if (auto at = a.head.find("Content-Length: "); at != std::string::npos) length = std::stoul(a.head.substr(at + 16));
    while (pending.size() < length)
        if (!fill()) return a;
    a.body = pending.substr(0, length);
    pending.erase(0, length);
    return a;
}

// True when the server closed the connection (end of stream or reset) within the socket's time-out.
bool closedByServer(Poco::Net::StreamSocket& s) {
    char c;
    try {
        return s.receiveBytes(&c, 1) == 0;
    } catch (const Poco::Net::ConnectionResetException&) {
        return true;
    } catch (const Poco::TimeoutException&) {
        return false;
    }
}

struct Connections : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("web-connections-" + std::to_string(::getpid()));
    std::unique_ptr<Application> app;
    std::unique_ptr<HttpServer> server;

    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "www");
        std::ofstream(dir / "www" / "a.txt") << "static";
    }
    void TearDown() override {
        server.reset();
        app.reset();
        std::filesystem::remove_all(dir);
    }
    void serve(ServerConfig cfg, AppSettings st = {}) {
        st.wwwroot = dir / "www";
        st.cacheRoot = dir / "cache";
        app = std::make_unique<Application>(st);
        cfg.bindAddress = "127.0.0.1";
        cfg.port = 0;
        server = std::make_unique<HttpServer>(*app, cfg);
        server->start();
    }
    Poco::Net::StreamSocket connect() {
        Poco::Net::StreamSocket s(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(server->port())));
        s.setReceiveTimeout(Poco::Timespan(10, 0));
        return s;
    }
    static void send(Poco::Net::StreamSocket& s, const std::string& bytes) {
        s.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    }
};

const std::string kGet = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";

}  // namespace

TEST_F(Connections, KeptAliveConnectionsHoldNoWorker) {
    ServerConfig cfg;
    cfg.maxThreads = 2;
    serve(cfg);
    // Far more open, kept-alive connections than workers, each served once and left idle.
    std::vector<Poco::Net::StreamSocket> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(connect());
        std::string pending;
        send(idle.back(), kGet);
        ASSERT_EQ(readAnswer(idle.back(), pending).status, 200) << "connection " << i;
    }
    // A new connection is still answered, and so is each idle one again.
    auto fresh = connect();
    std::string pending;
    send(fresh, kGet);
    EXPECT_EQ(readAnswer(fresh, pending).body, "static");
    for (auto& s : idle) {
        std::string more;
        send(s, kGet);
        EXPECT_EQ(readAnswer(s, more).status, 200);
    }
}

TEST_F(Connections, PipelinedRequestsAreAnsweredInTurn) {
    serve({});
    auto s = connect();
    send(s, kGet + "GET /missing.txt HTTP/1.1\r\nHost: x\r\n\r\n" + kGet);
    std::string pending;
    EXPECT_EQ(readAnswer(s, pending).status, 200);
    EXPECT_EQ(readAnswer(s, pending).status, 404);
    EXPECT_EQ(readAnswer(s, pending).body, "static");
}

TEST_F(Connections, ABurstOfConnectionsOnSeveralIoThreadsIsAnsweredInTurnAndClosedAtStop) {
    for (int f = 0; f < 10; ++f) std::ofstream(dir / "www" / ("f" + std::to_string(f) + ".txt")) << "file " << f;
    ServerConfig cfg;
    cfg.ioThreads = 3;
    cfg.idleTimeout = 2s;
    serve(cfg);
    // Every connection opens before any asks, then each asks for two files at once.
    std::vector<Poco::Net::StreamSocket> burst;
    for (int i = 0; i < 200; ++i) burst.push_back(connect());
    const auto get = [](int f) { return "GET /f" + std::to_string(f % 10) + ".txt HTTP/1.1\r\nHost: x\r\n\r\n"; };
    for (int i = 0; i < 200; ++i) send(burst[i], get(i) + get(i + 1));
    for (int i = 0; i < 200; ++i) {
        std::string pending;
        EXPECT_EQ(readAnswer(burst[i], pending).body, "file " + std::to_string(i % 10)) << "connection " << i;
        EXPECT_EQ(readAnswer(burst[i], pending).body, "file " + std::to_string((i + 1) % 10)) << "connection " << i;
    }
    // The idle time limit holds on every thread's connections (consecutive ones are on different threads).
    std::this_thread::sleep_for(3s);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(closedByServer(burst[i])) << "connection " << i;
    // Stopping closes the connections still open, on whichever thread they are.
    std::vector<Poco::Net::StreamSocket> open;
    for (int i = 0; i < 6; ++i) {
        open.push_back(connect());
        std::string pending;
        send(open.back(), kGet);
        ASSERT_EQ(readAnswer(open.back(), pending).status, 200);
    }
    const auto before = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(closedByServer(open[i])) << "connection " << i;
}

TEST_F(Connections, SlowOrOversizedRequestsAreCutOff) {
    ServerConfig cfg;
    cfg.headerTimeout = 1s;
    cfg.bodyTimeout = 1s;
    cfg.maxHeaderBytes = 4096;
    cfg.maxBodyBytes = 1000;
    serve(cfg);

    // Headers a byte at a time, never finished: the connection ends; others are served meanwhile.
    auto slow = connect();
    send(slow, "GET /a.txt HTTP/1.1\r\nHost");
    auto other = connect();
    std::string pending;
    send(other, kGet);
    EXPECT_EQ(readAnswer(other, pending).status, 200);
    EXPECT_TRUE(closedByServer(slow));

    // A body announced and not sent.
    auto stalled = connect();
    send(stalled, "POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_TRUE(closedByServer(stalled));

    const struct {
        std::string request;
        int status;
    } refused[] = {
        {"GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n", 431},
        {"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n", 413},
        {"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
        {"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"NOT A REQUEST\r\n\r\n", 400},
    };
    for (const auto& c : refused) {
        auto s = connect();
        send(s, c.request);
        std::string rest;
        EXPECT_EQ(readAnswer(s, rest).status, c.status) << c.request.substr(0, 60);
        EXPECT_TRUE(closedByServer(s)) << c.request.substr(0, 60);
    }
}

TEST_F(Connections, ConnectionsPerAddressAreCapped) {
    ServerConfig cfg;
    cfg.maxConnectionsPerAddress = 3;
    serve(cfg);
    std::vector<Poco::Net::StreamSocket> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(connect());
        std::string pending;
        send(open.back(), kGet);
        ASSERT_EQ(readAnswer(open.back(), pending).status, 200);
    }
    auto fourth = connect();
    EXPECT_TRUE(closedByServer(fourth));
    // A connection that ends gives its place back.
    open.front().close();
    open.erase(open.begin());
    Answer a;
    for (int attempt = 0; attempt < 50 && a.status == 0; ++attempt) {
        auto again = connect();
        std::string pending;
        try {
            send(again, kGet);
            a = readAnswer(again, pending);
        } catch (const Poco::Exception&) {
        }
        if (a.status == 0) std::this_thread::sleep_for(20ms);  // the close may not be seen yet
    }
    EXPECT_EQ(a.status, 200);
}

TEST_F(Connections, ACapOfNewSessionsIsAnsweredClearly) {
    AppSettings st;
    st.maxNewSessionsPerAddress = 1;
    serve({}, st);
    auto s = connect();
    std::string pending;
    const auto sessionOf = [&](const Answer& a) {
        const auto at = a.head.find("/_s/");
        return at == std::string::npos ? nullptr : app->findSession(a.head.substr(at + 4, 40));
    };
    send(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const Answer first = readAnswer(s, pending);
    EXPECT_EQ(first.status, 303);
    // The address is full: its unused session makes room for the next one.
    send(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const Answer second = readAnswer(s, pending);
    EXPECT_EQ(second.status, 303);
    EXPECT_EQ(sessionOf(first), nullptr);
    auto waiting = sessionOf(second);
    ASSERT_NE(waiting, nullptr);
    // Failed logins lock no address out: one with a failed login makes room as well.
    app->noteFailedLogin(*waiting);
    send(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const Answer third = readAnswer(s, pending);
    EXPECT_EQ(third.status, 303);
    EXPECT_TRUE(waiting->ended());
    // Only while the waiting session serves a request is the address refused, and told why.
    auto busy = sessionOf(third);
    ASSERT_NE(busy, nullptr);
    std::unique_lock inRequest(busy->requestMutex());
    send(s, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const Answer refused = readAnswer(s, pending);
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("came from your address"), std::string::npos) << refused.body;
    EXPECT_EQ(app->sessionCount(), 1u);
}

TEST_F(Connections, HeaderLinesOverTheirCapAre431) {
    serve({});
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {"GET /a.txt HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(8100, 'a') + "\r\n\r\n", 200},
        {"GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"GET /a.txt HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\nHost: x\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        auto sock = connect();
        send(sock, c.request);
        std::string pending;
        const Answer a = readAnswer(sock, pending);
        EXPECT_EQ(a.status, c.status) << c.request.substr(0, 40);
        if (c.status == 200) {
            EXPECT_EQ(a.body, "static");
        }
    }
}

namespace {

// Answers every request with its method, its Content-Length and the body it read.
class Echo : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) override {
        std::string body;
        Poco::StreamCopier::copyToString(req.stream(), body);
        resp.setContentType("text/plain");
        resp.send() << req.getMethod() << " " << req.getContentLength64() << " "
                    << (req.has("Transfer-Encoding") ? "encoded " : "") << body;
    }
};
class EchoFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Echo;
    }
};

struct EchoServer {
    Poco::Net::ServerSocket listening{Poco::Net::SocketAddress("127.0.0.1", 0)};
    FrontEnd front;
    explicit EchoServer(const ServerConfig& cfg) : front(listening, new EchoFactory, cfg) { front.start(); }
    Poco::Net::StreamSocket connect() {
        Poco::Net::StreamSocket s(listening.address());
        s.setReceiveTimeout(Poco::Timespan(10, 0));
        return s;
    }
};

// Requests to /_s/x/wait block until released, the answer to /hold is held back for a minute;
// every request that ran is counted by its path.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::vector<std::string> ran;
};
class Blocking : public Poco::Net::HTTPRequestHandler {
public:
    explicit Blocking(Gate& g) : gate_(g) {}
    void handleRequest(Poco::Net::HTTPServerRequest& req, Poco::Net::HTTPServerResponse& resp) override {
        std::unique_lock lock(gate_.mutex);
        gate_.ran.push_back(req.getURI());
        if (req.getURI() == "/_s/x/wait") gate_.cv.wait(lock, [this] { return gate_.open; });
        lock.unlock();
        if (req.getURI() == "/hold") holdAnswer(60s);
        resp.setContentType("text/plain");
        resp.send() << "done " << req.getURI();
    }

private:
    Gate& gate_;
};
class BlockingFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit BlockingFactory(Gate& g) : gate_(g) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new Blocking(gate_);
    }

private:
    Gate& gate_;
};

const std::string kChunkedHead = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

}  // namespace

TEST(ChunkedBodies, AreDecodedWithExtensionsAndTrailers) {
    ServerConfig cfg;
    EchoServer server(cfg);
    const struct {
        std::string body, echoed;
    } cases[] = {
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "POST 11 hello world"},
        {"3;name=value;x\r\nabc\r\nA \r\n0123456789\r\n0;last\r\n\r\n", "POST 13 abc0123456789"},
        {"2\r\nok\r\n0\r\nX-Checksum: 1234\r\nX-More: yes\r\n\r\n", "POST 2 ok"},
        {"0\r\n\r\n", "POST 0 "},
    };
    auto s = server.connect();
    for (const auto& c : cases) {
        // Sent in small pieces, as a slow client would; the connection stays open for the next.
        const std::string all = kChunkedHead + c.body;
        for (std::size_t at = 0; at < all.size(); at += 7) {
            Connections::send(s, all.substr(at, 7));
            std::this_thread::sleep_for(1ms);
        }
        std::string pending;
        const Answer a = readAnswer(s, pending);
        EXPECT_EQ(a.status, 200) << c.body;
        EXPECT_EQ(a.body, c.echoed) << c.body;
    }
}

TEST(ChunkedBodies, MalformedOrOversizedAreRefused) {
    ServerConfig cfg;
    cfg.maxBodyBytes = 16;
    cfg.maxHeaderBytes = 1024;
    cfg.bodyTimeout = 1s;
    EchoServer server(cfg);
    const struct {
        std::string request;
        int status;
    } refused[] = {
        {kChunkedHead + "zz\r\nabc\r\n0\r\n\r\n", 400},                  // not a hexadecimal size
        {kChunkedHead + "-1\r\nabc\r\n0\r\n\r\n", 400},
        {kChunkedHead + "\r\n", 400},                                    // no size at all
        {kChunkedHead + "3\r\nabcdef\r\n0\r\n\r\n", 400},                // more data than the size says
        {kChunkedHead + "ffffffffffffffffff\r\n", 400},                  // a size beyond any number
        {kChunkedHead + "11\r\n", 413},                                  // one chunk over the cap
        {kChunkedHead + "9\r\n123456789\r\n9\r\n123456789\r\n", 413},    // the sum over the cap
        {kChunkedHead + "0\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", 431},
        {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
    };
    for (const auto& c : refused) {
        auto s = server.connect();
        Connections::send(s, c.request);
        std::string rest;
        EXPECT_EQ(readAnswer(s, rest).status, c.status) << c.request.substr(kChunkedHead.size() - 4, 40);
        EXPECT_TRUE(closedByServer(s));
    }
    // A chunked body that stops coming is cut off like any other.
    auto stalled = server.connect();
    Connections::send(stalled, kChunkedHead + "5\r\nab");
    EXPECT_TRUE(closedByServer(stalled));
}

namespace {

struct Tls : Connections {
    int tlsPort = 0;
    void serveTls(ServerConfig cfg) {
        if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl makes the certificate";
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " +
                                (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        {
            Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
            tlsPort = probe.address().port();
        }
        cfg.httpsPort = tlsPort;
        cfg.certFile = dir / "cert.pem";
        cfg.keyFile = dir / "key.pem";
        serve(cfg);
    }
    Poco::Net::StreamSocket connectPlain() {
        Poco::Net::StreamSocket s(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(tlsPort)));
        s.setReceiveTimeout(Poco::Timespan(10, 0));
        return s;
    }
};

}  // namespace

TEST_F(Tls, KeptAliveHttpsConnectionsHoldNoWorker) {
    ServerConfig cfg;
    cfg.maxThreads = 2;
    serveTls(cfg);
    Poco::Net::Context::Ptr ctx =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_NONE);
    // More kept-alive TLS connections than workers, each asked twice over its one handshake.
    std::vector<Poco::Net::SecureStreamSocket> open;
    for (int i = 0; i < 6; ++i) {
        open.emplace_back(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(tlsPort)), ctx);
        open.back().setReceiveTimeout(Poco::Timespan(10, 0));
    }
    for (int round = 0; round < 2; ++round)
        for (auto& s : open) {
            std::string pending;
            send(s, kGet);
            const Answer a = readAnswer(s, pending);
            EXPECT_EQ(a.status, 200);
            EXPECT_EQ(a.body, "static");
            EXPECT_NE(a.head.find("Strict-Transport-Security"), std::string::npos);  // the server knows it is TLS
        }
}

TEST_F(Tls, StalledHandshakesAndPlainRequestsAreClosed) {
    ServerConfig cfg;
    cfg.headerTimeout = 1s;
    serveTls(cfg);
    // Connected and silent, or a handshake begun and left: both end after the header time limit.
    auto silent = connectPlain();
    auto begun = connectPlain();
    send(begun, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
    EXPECT_TRUE(closedByServer(silent));
    EXPECT_TRUE(closedByServer(begun));

    // Plain HTTP on the HTTPS port: a clear refusal, then the end of the connection.
    auto plain = connectPlain();
    send(plain, kGet);
    std::string pending;
    const Answer a = readAnswer(plain, pending);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("HTTPS"), std::string::npos) << a.body;
    EXPECT_TRUE(closedByServer(plain));
}

TEST(Lanes, StaticFilesPassBusyPageWorkersAndReadsOfGoneClientsNeverRun) {
    Gate gate;
    ServerConfig cfg;
    cfg.maxThreads = 1;
    Poco::Net::ServerSocket listening{Poco::Net::SocketAddress("127.0.0.1", 0)};
    FrontEnd front(listening, new BlockingFactory(gate), cfg);
    front.start();
    const auto open = [&] {
        Poco::Net::StreamSocket s(listening.address());
        s.setReceiveTimeout(Poco::Timespan(10, 0));
        return s;
    };
    const auto ranSoFar = [&] {
        std::lock_guard lock(gate.mutex);
        return gate.ran;
    };
    // The one page worker is held.
    auto holder = open();
    const std::string wait = "GET /_s/x/wait HTTP/1.1\r\nHost: x\r\n\r\n";
    holder.sendBytes(wait.data(), static_cast<int>(wait.size()));
    for (int i = 0; i < 200 && ranSoFar().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(ranSoFar().size(), 1u);
    // A page request and an event queue behind it; their clients give up and close the connections.
    for (const std::string request : {"GET /_s/x/ HTTP/1.1\r\nHost: x\r\n\r\n",
                                      "POST /_s/x/event HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"}) {
        auto quitter = open();
        quitter.sendBytes(request.data(), static_cast<int>(request.size()));
        std::this_thread::sleep_for(100ms);
    }
    // A static file is answered meanwhile.
    auto file = open();
    const std::string get = "GET /css/web.css HTTP/1.1\r\nHost: x\r\n\r\n";
    file.sendBytes(get.data(), static_cast<int>(get.size()));
    std::string pending;
    EXPECT_EQ(readAnswer(file, pending).body, "done /css/web.css");
    std::this_thread::sleep_for(100ms);   // the close has been seen
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    std::string held;
    EXPECT_EQ(readAnswer(holder, held).body, "done /_s/x/wait");
    // A request after it runs. The page whose client had gone never did; the event did (a change
    // the browser sent before it left is not lost).
    auto after = open();
    const std::string page = "GET /_s/x/next HTTP/1.1\r\nHost: x\r\n\r\n";
    after.sendBytes(page.data(), static_cast<int>(page.size()));
    std::string rest;
    EXPECT_EQ(readAnswer(after, rest).body, "done /_s/x/next");
    EXPECT_EQ(ranSoFar(), (std::vector<std::string>{"/_s/x/wait", "/css/web.css", "/_s/x/event", "/_s/x/next"}));
}

TEST(ConnectionCap, ConnectionsThatHoldNothingCloseForNewcomersKeptAliveFirstOwnUsersLast) {
    Gate gate;
    ServerConfig cfg;
    cfg.maxConnections = 6;
    cfg.maxThreads = 4;
    cfg.ahead = [](const Poco::Net::HTTPServerRequest& r) {
        return r.getURI().find("/own") != std::string::npos ? std::string("own") : std::string();
    };
    Poco::Net::ServerSocket listening{Poco::Net::SocketAddress("127.0.0.1", 0)};
    FrontEnd front(listening, new BlockingFactory(gate), cfg);
    front.start();
    const auto open = [&](const std::string& request) {
        Poco::Net::StreamSocket s(listening.address());
        s.setReceiveTimeout(Poco::Timespan(10, 0));
        if (!request.empty()) s.sendBytes(request.data(), static_cast<int>(request.size()));
        std::this_thread::sleep_for(200ms);   // accepted, and its request where it stays
        return s;
    };
    const auto served = [](Poco::Net::StreamSocket& s) {
        std::string pending;
        return readAnswer(s, pending).body;
    };
    const auto stillOpen = [](Poco::Net::StreamSocket& s) {
        s.setReceiveTimeout(Poco::Timespan(0, 300000));
        const bool alive = !closedByServer(s);
        s.setReceiveTimeout(Poco::Timespan(10, 0));
        return alive;
    };
    const std::string wait = "GET /_s/x/wait HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string file = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    // The cap filled: kept-alive connections of own users (the oldest; one of a page, one of a
    // static file), one opened and not yet asked on, a request being worked on, a held answer and an
    // idle kept-alive connection.
    auto own = open("GET /_s/own/page HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(served(own), "done /_s/own/page");
    auto ownFile = open("GET /own.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(served(ownFile), "done /own.txt");
    auto fresh = open("");
    auto working = open(wait);
    auto held = open("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    auto idle = open(file);
    ASSERT_EQ(served(idle), "done /a.txt");
    // A newcomer is served; the kept-alive connection closed for it, the others still wait.
    auto second = open(wait);
    EXPECT_TRUE(closedByServer(idle));
    for (auto* s : {&held, &fresh, &own, &ownFile}) EXPECT_TRUE(stillOpen(*s));
    // With no kept-alive connection left, the held answer goes next, though the fresh one is older.
    auto third = open(wait);
    EXPECT_TRUE(closedByServer(held));
    for (auto* s : {&fresh, &own, &ownFile}) EXPECT_TRUE(stillOpen(*s));
    // Then the one not yet asked on, and last the own users', oldest first.
    auto fourth = open(wait);
    EXPECT_TRUE(closedByServer(fresh));
    for (auto* s : {&own, &ownFile}) EXPECT_TRUE(stillOpen(*s));
    auto fifth = open(wait);
    EXPECT_TRUE(closedByServer(own));
    EXPECT_TRUE(stillOpen(ownFile));
    auto sixth = open(wait);
    EXPECT_TRUE(closedByServer(ownFile));
    // Every open connection works on a request: a newcomer is refused, until they are done.
    auto refused = open(file);
    EXPECT_TRUE(closedByServer(refused));
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    for (auto* s : {&working, &second, &third, &fourth, &fifth, &sixth}) EXPECT_EQ(served(*s), "done /_s/x/wait");
    auto later = open(file);
    EXPECT_EQ(served(later), "done /a.txt");
}

TEST_F(Tls, TlsTwelveTakesOnlyForwardSecretAeadSuitesInTheServersOrder) {
    serveTls(ServerConfig{});
    // The suite a TLS 1.2 handshake with the given client suites settles on ("(NONE)": refused).
    const auto suite = [&](const std::string& ciphers) {
        const std::string cmd = "openssl s_client -connect 127.0.0.1:" + std::to_string(tlsPort) +
                                " -tls1_2 -cipher '" + ciphers + "' </dev/null 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            ::pclose(p);
        }
        const auto at = out.find("Cipher is ");
        if (at == std::string::npos) return std::string("(NONE)");
        return out.substr(at + 10, out.find('\n', at) - at - 10);
    };
    for (const char* weak : {"AES128-SHA", "AES256-SHA", "AES128-SHA256", "AES256-GCM-SHA384", "ECDHE-RSA-AES128-SHA",
                             "CAMELLIA128-SHA", "DHE-RSA-AES128-GCM-SHA256"})
        EXPECT_EQ(suite(weak), "(NONE)") << weak;
    // The client prefers AES-256; the server's order puts AES-128 first.
    EXPECT_EQ(suite("ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256"), "ECDHE-RSA-AES128-GCM-SHA256");
    EXPECT_EQ(suite("ECDHE-RSA-CHACHA20-POLY1305"), "ECDHE-RSA-CHACHA20-POLY1305");
}

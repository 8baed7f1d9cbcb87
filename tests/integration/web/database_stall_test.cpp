// A database that stops answering without closing its connections (its server process stopped):
// a request that needs it is answered 503 with the outage text within the wait's bound, whether
// its statement hangs on an open attachment or its connect hangs; requests that need no database
// are answered at once meanwhile, though more requests wait on the database than the server has
// page workers; and once the database answers again, so do the pages.
//
// The sessions reach the test server through a relay that can stop passing bytes: to the client
// library the server then looks exactly as a stopped one does, while the tests beside this one
// keep their server.
#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/data/connection.h"
#include "platform/data/database_waits.h"
#include "platform/data/query.h"
#include "platform/web/controls/controls.h"
#include "platform/web/http/response.h"
#include "support/fresh_database.h"
#include "support/testenv.h"
#include "unit/web/served_page.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

data::FirebirdConnection::Settings dbSettings() {
    static const auto s = testenv::freshDatabase("web_stall_test.fdb",
                                                 {"CREATE TABLE NOTES (ID INTEGER NOT NULL PRIMARY KEY, TEXT VARCHAR(20))",
                                                  "INSERT INTO NOTES (ID, TEXT) VALUES (1, 'the first note')"});
    return s;
}

// Passes the bytes of each connection between its client and the Firebird server, or, while
// stalled, leaves them unread on both sides.
class StallingRelay {
public:
    explicit StallingRelay(int target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("the relay cannot listen");
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptAll(); });
    }
    ~StallingRelay() {
        stopping_ = true;
        acceptor_.join();
        for (auto& t : threads_) t.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    void stall(bool on) { stalled_ = on; }

private:
    bool ready(int fd) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }
    void acceptAll() {
        while (!stopping_) {
            if (!ready(listener_)) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(target_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            threads_.emplace_back([this, client, server] { pass(client, server); });
        }
    }
    void pass(int client, int server) {
        char buf[16384];
        while (!stopping_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0 || stalled_) continue;
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                ended = n <= 0 || ::send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
            }
            if (ended) break;
        }
        ::close(client);
        ::close(server);
    }
    int target_, listener_, port_ = 0;
    std::atomic<bool> stopping_{false}, stalled_{false};
    std::thread acceptor_;
    std::vector<std::thread> threads_;   // one per connection; only the acceptor adds to them
};

StallingRelay& relay() {
    static StallingRelay r(dbSettings().port);
    return r;
}

struct Db : web::SessionData {
    data::FirebirdConnection conn{dbSettings()};
    bool reads = true;   // false: the session's page needs no database
    Db() {
        conn.settings.server = "127.0.0.1";
        conn.settings.port = relay().port();
    }
};

struct NotePage : web::Page {
    explicit NotePage(web::PageContext& c) : Page(c) {}
    web::Label lblnote{this, "lblnote"};
    void onRender() override {
        if (!web::sessionData<Db>().reads) {
            lblnote.setText("Note: none read");
            return;
        }
        data::Query q(web::sessionData<Db>().conn, "SELECT TEXT FROM NOTES WHERE ID = 1");
        lblnote.setText("Note: " + q.open().field(size_t{0}).asString());
    }
};

struct Answer {
    int status = 0;   // 0: none within the client's time
    std::string body;
    milliseconds took{};
};

Answer load(const webtest::Browser& b) {
    const auto start = Clock::now();
    Answer a;
    try {
        Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(b.port));
        http.setTimeout(Poco::Timespan(12, 0));
        Poco::Net::HTTPRequest req(Poco::Net::HTTPRequest::HTTP_GET, b.base, Poco::Net::HTTPMessage::HTTP_1_1);
        req.set("Cookie", b.cookie);
        http.sendRequest(req);
        Poco::Net::HTTPResponse head;
        Poco::StreamCopier::copyToString(http.receiveResponse(head), a.body);
        a.status = head.getStatus();
    } catch (const Poco::Exception&) {
        a.status = 0;
    }
    a.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return a;
}

constexpr int kPageThreads = 4;
constexpr milliseconds kBound{2000};

struct DatabaseStall : ::testing::Test, webtest::ServedPage<NotePage> {
    std::vector<webtest::Browser> readers;
    webtest::Browser idle;   // a session whose page needs no database

    void SetUp() override {
        relay().stall(false);
        data::DatabaseWaits::setBound(kBound);
        serve(testenv::stateDir() + "/web_stall_test_cache",
              [](web::Application& a) { a.onSessionStart([](web::Session& s) { s.attach(std::make_unique<Db>()); }); },
              kPageThreads);
        // More sessions reading than page workers.
        for (int i = 0; i < 3 * kPageThreads; ++i) {
            webtest::Browser b;
            b.port = server->port();
            ASSERT_NE(b.open().find("Note: the first note"), std::string::npos);
            readers.push_back(b);
        }
        idle = browser;
        app->findSession(idle.base.substr(4, 40))->data<Db>().reads = false;
    }
    void TearDown() override {
        relay().stall(false);
        server->stop();
        data::DatabaseWaits::setBound(milliseconds(0));
    }

    // Every reader loads its page at once; a moment later, while the workers beyond the limit
    // still wait for a place among the database's calls, the idle session loads its own. The
    // readers' answers, and the idle session's.
    std::pair<std::vector<Answer>, Answer> loadAll() {
        std::vector<std::future<Answer>> pending;
        for (const auto& b : readers) pending.push_back(std::async(std::launch::async, [&b] { return load(b); }));
        std::this_thread::sleep_for(milliseconds(50));
        Answer quick = load(idle);
        std::vector<Answer> answers;
        for (auto& f : pending) answers.push_back(f.get());
        return {answers, quick};
    }

    void expectOutage(const std::vector<Answer>& answers, const Answer& quick) {
        EXPECT_EQ(quick.status, 200);
        // Held no longer than the quiet that shows the database stalled, with the test's room;
        // well short of the time the oldest call must wait before it counts as stalled.
        EXPECT_LT(quick.took, data::DatabaseWaits::kQuietAfter + milliseconds(450));
        EXPECT_NE(quick.body.find("Note: none read"), std::string::npos);
        for (const auto& a : answers) {
            EXPECT_EQ(a.status, 503) << a.body;
            EXPECT_NE(a.body.find(web::Response::kUnreachableText), std::string::npos);
            // The bound, and the test's room.
            EXPECT_LT(a.took, kBound + milliseconds(1500));
        }
    }
};

}  // namespace

TEST_F(DatabaseStall, RequestsThatNeedTheDatabaseAre503WithinTheBoundWhileOthersAnswerAtOnce) {
    relay().stall(true);
    {
        SCOPED_TRACE("statements on open attachments");
        auto [answers, quick] = loadAll();
        expectOutage(answers, quick);
    }
    {
        // The attachments cut off above are made anew: their connects wait as long at most.
        SCOPED_TRACE("connects");
        auto [answers, quick] = loadAll();
        expectOutage(answers, quick);
    }

    relay().stall(false);
    for (const auto& b : readers) {
        const Answer a = load(b);
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("Note: the first note"), std::string::npos) << a.body;
    }
}

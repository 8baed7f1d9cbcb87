// The end of every request: a transaction that a page's handler started and left open is found,
// rolled back and reported; one committed in time is not.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/web/pages/application.h"
#include "platform/web/controls/controls.h"
#include "platform/web/http/http_server.h"
#include "support/fresh_database.h"

namespace {

// Made once per process, so every test shares one database with an empty NOTES table; SetUp
// therefore deletes its rows before each test.
data::FirebirdConnection::Settings dbSettings() {
    static const auto s =
        testenv::freshDatabase("request_scope_test.fdb", {"CREATE TABLE NOTES (ID INTEGER NOT NULL PRIMARY KEY, TEXT VARCHAR(20))"});
    return s;
}

// One per session, attached when the session starts. Both transactions run on the one connection,
// and list outlives the request that opened it.
struct Db : web::SessionData {
    data::FirebirdConnection conn{dbSettings()};
    data::Transaction writes{conn};
    data::Transaction reads{conn};
    std::unique_ptr<data::Query> list;  // a query the page keeps between requests
};

Db& db() { return web::sessionData<Db>(); }

// Inserts through the writes transaction, which the caller must have started. The row is seen by
// countNotes only once that transaction is committed.
void insert(int id) {
    data::Query q(db().conn, "INSERT INTO NOTES (ID, TEXT) VALUES (:ID, 'x')", db().writes);
    q.param("ID", id).execute();
}

struct NotesPage : web::Page {
    explicit NotesPage(web::PageContext& c) : Page(c) {}
    using B = web::Button;
    // The first three buttons are clicked over the "event" route and answered 200. btnsubmitleave,
    // without Async, is clicked over "submit" and answered 303.
    static constexpr auto async = web::Button::Mode::Async;
    // Starts writes and inserts without committing, so the end of the request must find the
    // transaction, roll it back and report it.
    B btnleave{this, "btnleave", "Leave open", [] { db().writes.start(); insert(100); }, async};
    B btncommit{this, "btncommit", "Commit", [] { db().writes.start(); insert(200); db().writes.commit(); }, async};
    // The query on reads stays open after the request ends. The end of the request reports it, yet
    // the test still reads all of its rows afterwards.
    B btnstream{this, "btnstream", "Stream", [] {
                    db().list = std::make_unique<data::Query>(db().conn, "SELECT ID FROM NOTES ORDER BY ID", db().reads);
                    db().list->open();  // one row read, the cursor left open
                }, async};
    B btnsubmitleave{this, "btnsubmitleave", "Leave open (submit)", [] { db().writes.start(); insert(300); }};
};

// Counts through a connection of its own, so it sees only committed rows: an insert that was
// rolled back leaves the count at 0.
int countNotes() {
    data::FirebirdConnection other(dbSettings());
    data::Query q(other, "SELECT COUNT(*) FROM NOTES");
    return q.open().field(size_t{0}).asInteger();
}

struct Visit {
    std::string cookie, base, token;
};

// Writes the body after the headers even for a GET, where it is empty. The answer's status and
// headers land in resp, and its body is returned.
std::string request(int port, const std::string& method, const std::string& path, const std::string& cookie,
                    const std::string& body, Poco::Net::HTTPResponse& resp) {
    Poco::Net::HTTPClientSession http("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest req(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!cookie.empty()) req.set("Cookie", cookie);
    if (method == "POST") {
        req.setContentType("application/x-www-form-urlencoded");
        req.setContentLength(static_cast<std::streamsize>(body.size()));
    }
    http.sendRequest(req) << body;
    std::string out;
    Poco::StreamCopier::copyToString(http.receiveResponse(resp), out);
    return out;
}

class RequestScopeTest : public ::testing::Test {
protected:
    web::Application app{[] {
        web::AppSettings st;
        st.cacheRoot = testenv::stateDir() + "/request_scope_test_cache";
        return st;
    }()};
    std::unique_ptr<web::HttpServer> server;
    std::mutex mutex;
    std::vector<std::string> reports;
    Visit v;

    // The hooks are set before the server starts. The first GET, sent without a cookie, yields the
    // session cookie and the page's Location; the second GET fetches the page that holds the
    // token.
    void SetUp() override {
        app.setMainForm<NotesPage>();
        app.onSessionStart([](web::Session& s) { s.attach(std::make_unique<Db>()); });
        app.onTransactionLeftOpen([this](const std::string& where) {
            std::lock_guard l(mutex);
            reports.push_back(where);
        });
        web::ServerConfig cfg;
        cfg.bindAddress = "127.0.0.1";
        cfg.port = 0;
        server = std::make_unique<web::HttpServer>(app, cfg);
        server->start();
        Poco::Net::HTTPResponse r;
        request(server->port(), "GET", "/", "", "", r);
        // Keeps only name=value, cutting the cookie's attributes off at the first ';'.
        v.cookie = r.get("Set-Cookie").substr(0, r.get("Set-Cookie").find(';'));
        v.base = r.get("Location");
        std::string page = request(server->port(), "GET", v.base, v.cookie, "", r);
        // The search text "token":" is 9 characters long, so the slice starts right after its
        // opening quote and takes 32 characters.
        v.token = page.substr(page.find("\"token\":\"") + 9, 32);
        dbSettings();
        data::FirebirdConnection c(dbSettings());
        c.execute("DELETE FROM NOTES");
    }
    void TearDown() override { server->stop(); }

    int click(const std::string& button, const std::string& route = "event") {
        Poco::Net::HTTPResponse r;
        request(server->port(), "POST", v.base + route, v.cookie, "__token=" + v.token + "&__target=" + button + "&__event=click", r);
        return r.getStatus();
    }
    // Finds the session through the 40 characters of the base path that follow its first four.
    Db& sessionDb() { return app.findSession(v.base.substr(4, 40))->data<Db>(); }
};

}  // namespace

TEST_F(RequestScopeTest, ATransactionLeftOpenIsRolledBackAndReported) {
    struct Case {
        const char* button;
        const char* route;
        int status;
        std::size_t reported;
        int rows;
    };
    // Reported counts add up across the cases. btnleave reports 1 with 0 rows. btnsubmitleave
    // reports 2 with 0 rows. btncommit reports nothing new, so the count stays 2, and its row
    // makes 1.
    for (const Case& c : {Case{"btnleave", "event", 200, 1, 0}, Case{"btnsubmitleave", "submit", 303, 2, 0},
                          Case{"btncommit", "event", 200, 2, 1}}) {
        EXPECT_EQ(click(c.button, c.route), c.status) << c.button;
        // Reported before the answer left, so the test can look right away.
        EXPECT_EQ(app.transactionsLeftOpen(), c.reported) << c.button;
        EXPECT_EQ(countNotes(), c.rows) << c.button;
        // Whether the transaction was rolled back or committed, writes must end each request
        // inactive.
        EXPECT_FALSE(sessionDb().writes.active()) << c.button;
    }
    std::lock_guard l(mutex);
    ASSERT_EQ(reports.size(), 2u);
    // Each report names the method, the route and the page class, in the order of the clicks.
    EXPECT_EQ(reports[0], "POST event on page " + web::pageClass<NotesPage>().name());
    EXPECT_EQ(reports[1], "POST submit on page " + web::pageClass<NotesPage>().name());
}

TEST_F(RequestScopeTest, AQueryHeldOpenPastItsRequestIsReportedAndItsRowsStayReadable) {
    data::FirebirdConnection c(dbSettings());
    // Committed directly, outside any session, so the streamed query sees the ids 1, 2 and 3.
    for (int id : {1, 2, 3}) c.execute("INSERT INTO NOTES (ID, TEXT) VALUES (" + std::to_string(id) + ", 'x')");
    EXPECT_EQ(click("btnstream"), 200);
    EXPECT_EQ(app.transactionsLeftOpen(), 1u);
    Db& d = sessionDb();
    // The reads transaction is no longer active, yet the kept cursor still yields every row.
    EXPECT_FALSE(d.reads.active());
    std::vector<int> ids;
    for (; !d.list->eof(); d.list->next()) ids.push_back((*d.list)["ID"].asInteger());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

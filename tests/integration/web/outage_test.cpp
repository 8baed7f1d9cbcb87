// A database outage: while the database cannot be reached, every request of a session (its page,
// an event, the rows of a data control) is answered 503 with the outage text and the session stays
// on its page; once the database is back, the same page answers again. A page that fails for any
// other reason still moves on.
//
// The CRM outage is the session's own: its attachment is dropped on the shared test server and its
// connection then points at a port where nothing listens, so the client library reports what it
// reports for a stopped server (the attachment lost, then no server), while the tests running
// beside this one keep their server. The accounting outage is its SQLite stand-in truncated in
// place and written back: the driver reports a missing table, no connection error, and the
// session's connection keeps seeing an empty database until it is made again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/fetch_control.h"
#include "platform/web/http/response.h"
#include "support/fresh_database.h"
#include "support/testenv.h"
#include "unit/web/served_page.h"

namespace {

std::atomic<bool> serverDown{false};
std::atomic<bool> otherFault{false};

data::FirebirdConnection::Settings dbSettings() {
    static const auto s = testenv::freshDatabase("web_outage_test.fdb",
                                                 {"CREATE TABLE NOTES (ID INTEGER NOT NULL PRIMARY KEY, TEXT VARCHAR(20))",
                                                  "INSERT INTO NOTES (ID, TEXT) VALUES (1, 'the first note')"});
    return s;
}

const std::string& accountingFile() {
    static const std::string f = testenv::createAccountingDatabase("web_outage_accounting", 20);
    return f;
}

struct Db : web::SessionData {
    data::FirebirdConnection conn{dbSettings()};
    data::OdbcConnection accounting;
    Db() {
        conn.on.beforeConnect = [](data::Connection& c) {
            auto& fb = static_cast<data::FirebirdConnection&>(c);
            fb.settings.port = serverDown ? 1 : dbSettings().port;   // nothing listens on port 1
        };
        accounting.settings.dataSource = testenv::accountingConnectionString(accountingFile());
        accounting.probeSql = "SELECT 1 FROM CustomerMaster WHERE 1 = 0";
    }
};

// The notes, fetched by the browser after the page is drawn.
struct NoteRows : web::FetchControl {
    explicit NoteRows(web::Container* parent) : FetchControl(parent, "notes", {"TEXT"}) {}
    web::Html renderControl() override { return web::Html("<div id=\"notes\"></div>"); }
    void fetch(const web::FetchRequest&, web::FetchAnswer& answer) override {
        data::Query q(web::sessionData<Db>().conn, "SELECT ID, TEXT FROM NOTES ORDER BY ID");
        for (q.open(); !q.eof(); q.next()) answer.add(q.field(size_t{0}).asString()).cell("TEXT", q.field(size_t{1}).asString());
        answer.total = answer.rows.size();
    }
};

// A list page: each drawing reads both databases. Its Save changes the note.
struct ListPage : web::Page {
    explicit ListPage(web::PageContext& c) : Page(c) {}
    web::Label lblnote{this, "lblnote"};
    web::Label lblcustomers{this, "lblcustomers"};
    NoteRows notes{this};
    web::Button btnsave{this, "btnsave", "Save", [] {
                            data::Query q(web::sessionData<Db>().conn, "UPDATE NOTES SET TEXT = 'saved' WHERE ID = 2");
                            q.execute();
                        }};
    void onRender() override {
        if (otherFault) throw std::runtime_error("a fault of the page");
        data::Query q(web::sessionData<Db>().conn, "SELECT TEXT FROM NOTES WHERE ID = 1");
        lblnote.setText("Note: " + q.open().field(size_t{0}).asString());
        data::Query c(web::sessionData<Db>().accounting, "SELECT COUNT(*) FROM CustomerMaster");
        lblcustomers.setText("Customers: " + c.open().field(size_t{0}).asString());
    }
};

struct MenuPage : web::Page {
    explicit MenuPage(web::PageContext& c) : Page(c) {}
    web::Label lblmenu{this, "lblmenu", "The main menu"};
};

struct Outage : ::testing::Test, webtest::ServedPage<ListPage> {
    void SetUp() override {
        serverDown = false;
        otherFault = false;
        dbSettings();
        serve(testenv::stateDir() + "/web_outage_test_cache", [](web::Application& a) {
            a.setMenuPage<MenuPage>();
            a.onSessionStart([](web::Session& s) { s.attach(std::make_unique<Db>()); });
        });
    }
    void TearDown() override { server->stop(); }

    // The server drops the session's attachment, as a stopped server does.
    void stopServer() {
        data::FirebirdConnection& conn = app->findSession(browser.base.substr(4, 40))->data<Db>().conn;
        data::Query mine(conn, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        const int64_t id = mine.open().field(size_t{0}).asInt64();
        mine.close();
        serverDown = true;
        data::FirebirdConnection admin(dbSettings());
        data::Query kill(admin, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID");
        ASSERT_EQ(kill.param("ID", id).execute(), 1);
    }

    std::pair<int, std::string> load() {
        Poco::Net::HTTPResponse head;
        std::string body = browser.get(browser.base, head);
        return {head.getStatus(), body};
    }

    std::pair<int, std::string> rows() {
        return browser.post("data?t=" + browser.token + "&c=notes", "{}", "application/json");
    }
    std::pair<int, std::string> save() {
        return browser.post("event", "__token=" + browser.token + "&__target=btnsave&__event=click", "application/x-www-form-urlencoded");
    }
};

// The accounting stand-in made unreadable in place (its bytes kept), and written back.
struct Unreadable {
    std::string bytes;
    Unreadable() {
        std::ifstream in(accountingFile(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::ofstream(accountingFile(), std::ios::binary | std::ios::trunc);
    }
    ~Unreadable() { std::ofstream(accountingFile(), std::ios::binary | std::ios::trunc) << bytes; }
};

}  // namespace

TEST_F(Outage, EveryRequestIsAnswered503AndTheSessionIsBackOnItsPageAfterwards) {
    auto [status, body] = load();
    ASSERT_EQ(status, 200);
    ASSERT_NE(body.find("Note: the first note"), std::string::npos);
    browser.reload();
    ASSERT_EQ(rows().first, 200);

    stopServer();
    for (int i = 0; i < 3; ++i) {
        std::tie(status, body) = load();
        SCOPED_TRACE(i);
        EXPECT_EQ(status, 503);
        EXPECT_NE(body.find(web::Response::kUnreachableText), std::string::npos) << body;
        EXPECT_EQ(body.find("The main menu"), std::string::npos);
    }
    // The rows of a data control and an event whose change failed: 503, with what the page shows.
    std::tie(status, body) = rows();
    EXPECT_EQ(status, 503);
    EXPECT_EQ(nlohmann::json::parse(body).value("error", ""), web::Response::kUnreachableText) << body;
    std::tie(status, body) = save();
    EXPECT_EQ(status, 503);
    EXPECT_NE(body.find(web::Response::kUnreachableText), std::string::npos) << body;
    EXPECT_TRUE(nlohmann::json::parse(body).contains("actions")) << body;

    serverDown = false;
    std::tie(status, body) = load();
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("Note: the first note"), std::string::npos) << body;
    browser.reload();
    EXPECT_EQ(rows().first, 200);
    EXPECT_EQ(save().first, 200);

    // Any other failure: shown once more where it happened, then the session moves on.
    otherFault = true;
    for (int i = 0; i < 2; ++i) {
        std::tie(status, body) = load();
        EXPECT_EQ(status, 500);
        EXPECT_NE(body.find(web::Response::kFailedText), std::string::npos) << body;
    }
    otherFault = false;
    std::tie(status, body) = load();
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("The main menu"), std::string::npos) << body;
}

TEST_F(Outage, AnAccountingDatabaseMadeUnreadableIsAnOutageAndItsSessionReadsAgainOnceItIsBack) {
    auto [status, body] = load();
    ASSERT_EQ(status, 200);
    ASSERT_NE(body.find("Customers: 20"), std::string::npos) << body;

    {
        Unreadable gone;
        for (int i = 0; i < 2; ++i) {
            std::tie(status, body) = load();
            SCOPED_TRACE(i);
            EXPECT_EQ(status, 503);
            EXPECT_NE(body.find(web::Response::kUnreachableText), std::string::npos) << body;
        }
    }
    // The first request after the file is back reads its rows: the session's connection is made
    // again (the one it had still saw the empty file).
    std::tie(status, body) = load();
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("Customers: 20"), std::string::npos) << body;
    EXPECT_EQ(body.find("The main menu"), std::string::npos);
}

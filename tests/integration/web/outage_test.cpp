// A database outage: while the database cannot be reached, every page request of a session is
// answered 503 with the outage text and the session stays on its page; once the database is back,
// the same page answers again. A page that fails for any other reason still moves on.
//
// The outage is the session's own: its attachment is dropped on the shared test server and its
// connection then points at a port where nothing listens, so the client library reports what it
// reports for a stopped server (the attachment lost, then no server), while the tests running
// beside this one keep their server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/controls/controls.h"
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

struct Db : web::SessionData {
    data::FirebirdConnection conn{dbSettings()};
    Db() {
        conn.on.beforeConnect = [](data::Connection& c) {
            auto& fb = static_cast<data::FirebirdConnection&>(c);
            fb.settings.port = serverDown ? 1 : dbSettings().port;   // nothing listens on port 1
        };
    }
};

// A list page: each drawing reads the database.
struct ListPage : web::Page {
    explicit ListPage(web::PageContext& c) : Page(c) {}
    web::Label lblnote{this, "lblnote"};
    void onRender() override {
        if (otherFault) throw std::runtime_error("a fault of the page");
        data::Query q(web::sessionData<Db>().conn, "SELECT TEXT FROM NOTES WHERE ID = 1");
        lblnote.setText("Note: " + q.open().field(size_t{0}).asString());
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
};

}  // namespace

TEST_F(Outage, EveryRequestIsAnswered503AndTheSessionIsBackOnItsPageAfterwards) {
    auto [status, body] = load();
    ASSERT_EQ(status, 200);
    ASSERT_NE(body.find("Note: the first note"), std::string::npos);

    stopServer();
    for (int i = 0; i < 3; ++i) {
        std::tie(status, body) = load();
        SCOPED_TRACE(i);
        EXPECT_EQ(status, 503);
        EXPECT_NE(body.find(web::Response::kUnreachableText), std::string::npos) << body;
        EXPECT_EQ(body.find("The main menu"), std::string::npos);
    }

    serverDown = false;
    std::tie(status, body) = load();
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("Note: the first note"), std::string::npos) << body;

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

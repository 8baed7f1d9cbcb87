// The task edit page served as the browser meets it, while the CRM database cannot be reached: a
// Save answers with the page itself (not an error page), what was typed still in it and the
// outage said alone; a reload keeps the task open; the next Save once the database is back stores
// what was typed.
#include "activitypages/task_edit_page.h"
#include "platform/data/query.h"
#include "platform/web/http/http_server.h"
#include "platform/web/http/response.h"
#include "support/crm_session.h"
#include "support/testenv.h"
#include "unit/web/served_page.h"

#include <Poco/URI.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTask = "D1000000-0000-4000-8000-000000000001";  // admin's, on customer ABE001
constexpr const char* kOutageText = "The database cannot be reached. Nothing was saved; please try again in a moment.";

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

std::string encoded(const std::string& text) {
    std::string out;
    Poco::URI::encode(text, "&=+;%", out);
    return out;
}

class TaskEditOutage : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("task_edit_outage"); }

    std::unique_ptr<web::HttpServer> server;
    webtest::Browser browser;
    std::shared_ptr<const WebSettings> settings;   // those before the outage

    // The session of a browser, logged in as admin, on the task's edit page.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("task-edit-outage-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setMainForm<LoginStandIn>();
        app->setLoginPage<LoginStandIn>();
        app->setLoginCheck([](web::Session& s) { return s.hasData() && s.data<TIWUserSession>().Loggedin; });
        app->onSessionStart([](web::Session& s) { s.attach(std::make_unique<TIWUserSession>()); });
        server = webtest::serveOnFreePort(*app, browser);
        browser.open();
        session = app->findSession(browser.base.substr(4, 40));
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
        // The login gave the session a new address and browser key, as it does in a request.
        browser.base = "/_s/" + session->id() + "/";
        browser.cookie = app->settings().browserCookie + "=" + session->browserKey();
        UserSession().AssignNoteID(kTask);
        session->moveToPage(web::pageClass<Tcrmtaskmaint>());
        const auto [status, body] = load();
        ASSERT_EQ(status, 200) << body;
        browser.reload();
    }
    void TearDown() override {
        if (settings) restoreDatabase(settings);
        server->stop();
        CrmSessionTest::TearDown();
    }

    std::pair<int, std::string> load() {
        Poco::Net::HTTPResponse head;
        std::string body = browser.get(browser.base, head);
        return {head.getStatus(), body};
    }
    // Save (close) as the page's form sends it, with the subject and notes as typed.
    std::pair<int, std::string> save(const std::string& subject, const std::string& notes) {
        return browser.post("submit",
                            "__token=" + browser.token + "&__target=btnsave&__event=click&__arg=&v.tasksubject=" +
                                encoded(subject) + "&v.tasknote=" + encoded(notes),
                            "application/x-www-form-urlencoded");
    }
    std::string stored(const std::string& column) {
        data::Query q{UserSession().qorcrm, "SELECT " + column + " FROM TASKS WHERE NOTEID = :ID"};
        q.param("ID", kTask).open();
        return q.eof() ? "<no row>" : q.field(size_t{0}).asString();
    }
};

}  // namespace

TEST_F(TaskEditOutage, SaveKeepsThePageAndTheInputAndTheNextSaveStoresIt) {
    ASSERT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);
    const std::string subject = "Typed while the database was away";
    const std::string notes = "Call back on Monday about the toner order";

    settings = cutOffDatabase();
    auto [status, body] = save(subject, notes);
    EXPECT_EQ(status, 503);
    EXPECT_NE(body.find(kOutageText), std::string::npos) << body;
    EXPECT_EQ(body.find("could not be shown"), std::string::npos) << "the page, not an error page";
    EXPECT_EQ(body.find("check your input"), std::string::npos) << "the outage alone is given as the reason";
    EXPECT_NE(body.find(subject), std::string::npos) << body;
    EXPECT_NE(body.find(notes), std::string::npos) << body;
    EXPECT_NE(body.find("\"token\":\"" + browser.token), std::string::npos) << "the same page, its next press taken";

    // A reload while the database is still away answers 503 and leaves the task open with the input.
    EXPECT_EQ(load().first, 503);
    EXPECT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);

    restoreDatabase(settings);
    std::tie(status, body) = load();
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find(subject), std::string::npos) << "the task page again, with what was typed";
    browser.reload();
    std::tie(status, body) = save(subject, notes);
    EXPECT_EQ(status, 303) << body;
    EXPECT_EQ(stored("SUBJECT"), subject);
    EXPECT_EQ(stored("NOTES"), notes);
}

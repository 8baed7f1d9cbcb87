// The session data module against a demo CRM database: the login test, the connection helpers,
// the session's own database, and the end of a connection.
#include "platform/web/pages/application.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"
#include "session/session_state.h"
#include "records/user_session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/String.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The page a logout shows.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& c) : Page(c) {}
};

class SessionTest : public testenv::CrmSessionTest {
protected:
    static inline std::string db, db2;

    static void SetUpTestSuite() {
        // service1 loses its USERDETAILS row; sales1 has no SYSPARAM row of its own (row -99 serves).
        CreateDatabases("session_main",
                        "DELETE FROM USERDETAILS WHERE CRMID = 'service1';\n"
                        "DELETE FROM SYSPARAM WHERE ID = 2;\n"
                        "UPDATE SYSPARAM SET REPORTPATH = '', PASTELCOMPANY = '/srv/company' WHERE ID = 1;\n"
                        "UPDATE SYSPARAM SET REPORTPATH = 'D:\\Reports', PASTELCOMPANY = '' WHERE ID = -99;",
                        0);
        db = crmDb;
        db2 = testenv::createCrmDatabase("session_other", true);
        testenv::sysdbaExecute(db2, "UPDATE USERDETAILS SET FULLNAME = 'Other Company Admin' WHERE CRMID = 'admin';");
        WebSettings s = *WebSettings::current();
        s.WebRedirect = "https://intranet.example/";
        WebSettings::publish(std::make_shared<const WebSettings>(s));
        ServerController().ContentPath = "/opt/tolvane/wwwroot/";
    }
};

TEST_F(SessionTest, FailuresLeaveTheirMessageAndNoLogin) {
    const struct { const char* user; std::string password; std::string message; } cases[] = {
        {"service1", pw["service1"], "User ID not defined within CRM Database"},
        {"disabled1", pw["disabled1"], "User ID is not enabled within CRM Database"},
        {"admin", "wrong-password", "Invalid login details captured"},
        {"admin", pw["admin"] + "x", "Invalid login details captured"},
    };
    auto& s = UserSession();
    for (const auto& c : cases) {
        s.ErrorMsg.clear();
        EXPECT_FALSE(s.checkUser(c.user, c.password, "")) << c.user;
        EXPECT_EQ(s.ErrorMsg, c.message) << c.user;
        EXPECT_FALSE(s.Loggedin);
        EXPECT_TRUE(s.UserID.empty());
        EXPECT_FALSE(s.qorcrm.connected());
        EXPECT_EQ(s.ErrorMsg.find(c.password), std::string::npos);
        EXPECT_EQ(s.ErrorMsg.find(db), std::string::npos);  // the database path goes to the log only
    }
}

TEST_F(SessionTest, NamesAndPasswordsTheServerCannotTakeFailAndTheServerStaysUp) {
    const std::string hostile[] = {std::string(32, 'a'), std::string(31, 'a') + "b", std::string(1 << 20, 'A'),
                                   "admin\"", "ad min", "admin'--", "admin\n2026-01-01 forged", "\xC3\xA4" "dmin",
                                   "1admin", ""};
    auto& s = UserSession();
    for (const auto& name : hostile) {
        EXPECT_FALSE(s.checkUser(name, pw["admin"], "")) << name.substr(0, 40);
        EXPECT_EQ(s.ErrorMsg, "Invalid login details captured");
        EXPECT_FALSE(s.Loggedin);
    }
    EXPECT_FALSE(s.checkUser("admin", std::string(256, 'p'), ""));
    EXPECT_EQ(s.ErrorMsg, "Invalid login details captured");
    // A name of 31 characters is taken to the server, and a valid login still works.
    EXPECT_FALSE(s.checkUser(std::string(31, 'a'), "x", ""));
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], "")) << s.ErrorMsg;
    EXPECT_EQ(s.Username, "Alex Admin");
}

TEST_F(SessionTest, FailedLoginsAreLoggedByKindWithoutTheUserName) {
    // Every line the session's logger writes, kept in order.
    struct Lines : Poco::Channel {
        std::vector<std::string> texts;
        void log(const Poco::Message& m) override { texts.push_back(m.getText()); }
    };
    Poco::AutoPtr<Lines> lines(new Lines);
    auto& logger = Poco::Logger::get("session");
    const auto kept = logger.getChannel();
    logger.setChannel(lines);
    auto& s = UserSession();
    for (const char* name : {"nobodyone", "nobodytwo", "no body", "no\"body"}) s.checkUser(name, "not-a-password", "");
    logger.setChannel(kept);
    // Two kinds, each its own line repeated word for word (so the log summarises a flood of them).
    ASSERT_EQ(lines->texts.size(), 4u);
    EXPECT_EQ(lines->texts[0], lines->texts[1]);
    EXPECT_EQ(lines->texts[2], lines->texts[3]);
    for (const auto& text : lines->texts) EXPECT_EQ(Poco::toLower(text).find("body"), std::string::npos) << text;
}

TEST_F(SessionTest, ABlankServerAddressMeansThisMachineAtEveryConnect) {
    auto& s = UserSession();
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], ""));
    // A re-read of the settings file blanks the address again after the login.
    const auto kept = WebSettings::current();
    WebSettings blank = *kept;
    blank.WebServerAddress = "  ";
    WebSettings::publish(std::make_shared<const WebSettings>(blank));
    try {
        s.qorcrm.connect();
    } catch (const std::exception&) {
        // nothing listens on this machine's default port in the test; the address is what counts
    }
    WebSettings::publish(kept);
    EXPECT_EQ(s.qorcrm.settings.server, "localhost");
    s.qorcrm.disconnect();
}

TEST_F(SessionTest, ALoginWhileTheDatabaseServerIsDownSaysItCannotBeReached) {
    auto& s = UserSession();
    const auto kept = WebSettings::current();
    WebSettings down = *kept;
    down.WebServerAddress = "127.0.0.1/1";   // nothing listens there
    WebSettings::publish(std::make_shared<const WebSettings>(down));
    const bool loggedIn = s.checkUser("admin", pw["admin"], "");
    WebSettings::publish(kept);
    EXPECT_FALSE(loggedIn);
    EXPECT_EQ(s.ErrorMsg, "The database cannot be reached. Please try again in a moment.");
    EXPECT_FALSE(s.Loggedin);
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], "")) << s.ErrorMsg;
}

TEST_F(SessionTest, ALoginGivesTheSessionANewIdAndBrowserKey) {
    const std::string id = session->id(), key = session->browserKey();
    auto& s = UserSession();
    ASSERT_FALSE(s.checkUser("admin", "wrong-password", ""));
    EXPECT_EQ(session->id(), id);  // a failed login changes nothing
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], ""));
    EXPECT_NE(session->id(), id);
    EXPECT_NE(session->browserKey(), key);
    EXPECT_EQ(app->findSession(id), nullptr);
    EXPECT_EQ(app->findSession(session->id()), session);
    EXPECT_FALSE(app->issuedBrowserKey(key));
}

// The login check asks the throttle first: the name's wait before any test of the password, the
// verifier of the name's last login, the lane of names that are not CRM users (known from the first
// login), and the device cookie, renewed at every login.
TEST_F(SessionTest, LoginsPassTheThrottleItsVerifierAndTheDeviceCookie) {
    web::AppSettings st;
    st.cacheRoot = std::filesystem::temp_directory_path() / ("crm-throttle-test-" + std::to_string(::getpid()));
    st.loginThrottle.freeFailures = 1;
    st.loginThrottle.firstDelay = std::chrono::seconds(60);
    st.loginThrottle.strangerInFlight = 0;   // a name that is no user is refused once users are known
    st.deviceCookieKey = "a key for the test";
    std::map<std::string, std::string> jar;
    // One request of a browser at an address, showing the cookies it holds; returns whether the
    // login succeeded, and keeps what the answer set.
    const auto login = [&](web::Application& server, const std::string& user, const std::string& password,
                           std::string& message) {
        auto s = server.createSession("browser", {});
        s->attach(std::make_unique<TIWUserSession>());
        web::SessionScope bound(s.get());
        web::Cookies cookies(jar, false);
        web::RequestInfo info;
        info.remoteAddress = "192.0.2.10";
        info.cookies = &cookies;
        s->beginRequest(info);
        const bool ok = UserSession().checkUser(user, password, "");
        message = UserSession().ErrorMsg;
        if (cookies.has(st.deviceCookie)) jar[st.deviceCookie] = cookies.get(st.deviceCookie);
        s->endRequest();
        return ok;
    };
    scope.reset();
    std::string message;
    const std::string delayed = web::LoginThrottle::nameDelayText(std::chrono::seconds(60));
    std::string salesDevice;
    {
        web::Application own(st);
        // Before any login the server does not know its users: a made-up name reaches the database.
        EXPECT_FALSE(login(own, "madeupname", "x", message));
        EXPECT_EQ(message, "Invalid login details captured");
        ASSERT_TRUE(login(own, "admin", pw["admin"], message)) << message;
        EXPECT_EQ(message, "");
        // Now it does: names that are no CRM user run on their own places (none here).
        EXPECT_FALSE(login(own, "madeupname2", "x", message));
        EXPECT_EQ(message, web::LoginThrottle::kBusyText);
        EXPECT_FALSE(login(own, "service1", pw["service1"], message));   // no USERDETAILS row
        EXPECT_EQ(message, web::LoginThrottle::kBusyText);

        // Someone fails with the name from a browser without its device cookie: the first wrong
        // password is answered by the database (the verifier's recheck), then the name waits, for
        // the right password too. The browser with admin's device cookie gets in all the same.
        const std::string adminDevice = jar[st.deviceCookie];
        ASSERT_FALSE(adminDevice.empty());
        jar.clear();
        EXPECT_FALSE(login(own, "admin", "wrong-password0", message));
        EXPECT_EQ(message, "Invalid login details captured");
        for (const std::string& password : {std::string("wrong-password1"), pw["admin"]}) {
            EXPECT_FALSE(login(own, "admin", password, message));
            EXPECT_EQ(message, delayed);
        }
        jar = {{st.deviceCookie, adminDevice}};
        EXPECT_TRUE(login(own, "admin", pw["admin"], message)) << message;

        // A name without a verifier waits after its failure, and a device cookie of another name
        // does nothing for it.
        const std::string adminDevice2 = jar[st.deviceCookie];
        jar.clear();
        EXPECT_FALSE(login(own, "sales1", "wrong-password", message));
        jar = {{st.deviceCookie, adminDevice2}};
        EXPECT_FALSE(login(own, "sales1", pw["sales1"], message));
        EXPECT_EQ(message, delayed);
        // Its own device cookie takes it past the wait (from an earlier server run, see below).
    }
    {
        web::Application first(st);
        jar.clear();
        ASSERT_TRUE(login(first, "sales1", pw["sales1"], message)) << message;
        salesDevice = jar[st.deviceCookie];
        ASSERT_FALSE(salesDevice.empty());
    }
    // The server starts again (no verifier): someone fails with sales1, which then waits, except
    // from the browser with its device cookie; that login leaves a new device cookie.
    web::Application restarted(st);
    jar.clear();
    EXPECT_FALSE(login(restarted, "sales1", "wrong-password", message));
    EXPECT_FALSE(login(restarted, "sales1", pw["sales1"], message));
    EXPECT_EQ(message, delayed);
    jar = {{st.deviceCookie, salesDevice}};
    EXPECT_TRUE(login(restarted, "sales1", pw["sales1"], message)) << message;
    EXPECT_NE(jar[st.deviceCookie], salesDevice);
}

TEST_F(SessionTest, SuccessfulLoginFillsTheStateAndClosesTheConnection) {
    auto& s = UserSession();
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], "")) << s.ErrorMsg;
    EXPECT_TRUE(s.Loggedin);
    EXPECT_EQ(s.UserID, "admin");
    EXPECT_EQ(s.CRMUser, 1);
    EXPECT_EQ(s.Username, "Alex Admin");
    EXPECT_EQ(s.ReportPath, "/opt/tolvane/wwwroot/files/Reports/");  // blank REPORTPATH
    EXPECT_FALSE(s.qorcrm.connected());
    EXPECT_FALSE(s.conPastel.connected());

    // The connection opens again on first use, with the login's credentials.
    EXPECT_EQ(GetPastelCompanyPath(), "/srv/company/");
    EXPECT_TRUE(s.qorcrm.connected());
}

TEST_F(SessionTest, FallBackRowServesAUserWithoutSettings) {
    auto& s = UserSession();
    ASSERT_TRUE(s.checkUser("sales1", pw["sales1"], "")) << s.ErrorMsg;
    EXPECT_EQ(s.ReportPath, "D:\\Reports/qorreports/");
    EXPECT_EQ(GetPastelCompanyPath(), "");
    std::string server, user, password, dsn;
    GetPastelLogin(server, user, password, dsn);
    EXPECT_EQ(dsn, "CRMDemoAccounting");
}

TEST_F(SessionTest, TheChosenCompanyStaysWithTheSession) {
    auto& s = UserSession();
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], db2)) << s.ErrorMsg;
    EXPECT_EQ(s.Username, "Other Company Admin");

    // A later login elsewhere, or a change of the setting, does not move this session.
    auto other = newSession();
    {
        web::SessionScope inner(other.get());
        ASSERT_TRUE(UserSession().checkUser("admin", pw["admin"], ""));
        EXPECT_EQ(UserSession().Username, "Alex Admin");
    }
    data::Query q{s.qorcrm, "SELECT FULLNAME FROM USERDETAILS WHERE USERID = 1"};
    q.open();
    EXPECT_EQ(q["FULLNAME"].asString(), "Other Company Admin");
    EXPECT_EQ(s.CRMDatabase(), db2);
}

TEST_F(SessionTest, ClosingTheConnectionRollsBackTheWriteTransaction) {
    auto& s = UserSession();
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], ""));
    s.TransWriteSep.start();
    data::Query w{s.qorcrm, "UPDATE BRANCH SET TITLE = 'changed' WHERE ID = (SELECT MIN(ID) FROM BRANCH)",
                  s.TransWriteSep};
    w.setAutoCommit(false);
    w.execute();
    EXPECT_TRUE(s.TransWriteSep.active());
    s.qorcrm.disconnect();
    EXPECT_FALSE(s.TransWriteSep.active());
    data::Query r{s.qorcrm, "SELECT COUNT(*) AS N FROM BRANCH WHERE TITLE = 'changed'"};
    r.open();
    EXPECT_EQ(r["N"].asInteger(), 0);
}

TEST_F(SessionTest, LogOutKeepsTheSessionAndShowsTheLoginPage) {
    app->setLoginPage<LoginStandIn>();
    auto& s = UserSession();
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], ""));
    OpenCRMConnection();
    s.LogOut();
    EXPECT_FALSE(s.Loggedin);
    EXPECT_TRUE(s.UserID.empty());
    EXPECT_FALSE(s.qorcrm.connected());
    EXPECT_FALSE(session->terminating());
    EXPECT_EQ(app->findSession(session->id()), session);
    ASSERT_NE(session->activePage(), nullptr);
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<LoginStandIn>());
}

TEST_F(SessionTest, GoodByeClearsTheLoginAndEndsTheSession) {
    auto& s = UserSession();
    ASSERT_TRUE(s.checkUser("admin", pw["admin"], ""));
    OpenCRMConnection();
    s.GoodBye();
    EXPECT_FALSE(s.Loggedin);
    EXPECT_FALSE(s.qorcrm.connected());
    EXPECT_TRUE(session->terminating());
    EXPECT_EQ(session->terminateUrl(), "https://intranet.example/");
}

TEST(EnDeCrypt, InvertsEveryByteAndTrims) {
    EXPECT_EQ(TIWUserSession::EnDeCrypt("abc"), "\x9E\x9D\x9C");
    EXPECT_EQ(TIWUserSession::EnDeCrypt("\x9E\x9D\x9C"), "abc");
    EXPECT_EQ(TIWUserSession::EnDeCrypt(TIWUserSession::EnDeCrypt(" pass word ")), "pass word");
    EXPECT_EQ(TIWUserSession::EnDeCrypt(""), "");
}

}  // namespace

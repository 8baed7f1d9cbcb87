// The session data module against a demo CRM database: the login test, the connection helpers,
// the session's own database, and the end of a connection.
#include "platform/web/application.h"
#include "server/server_controller.h"
#include "server/web_settings.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

std::map<std::string, std::string> demoPasswords() {
    std::map<std::string, std::string> out;
    std::ifstream in(testenv::stateDir() + "/demo-users.txt");
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

void sysdbaExecute(const std::string& db, const std::string& sql) {
    const auto fb = testenv::firebird();
    testenv::run("printf '%s\\n' " + testenv::shellQuote(sql + "\nCOMMIT;") + " | ISC_USER=SYSDBA ISC_PASSWORD=" +
                 testenv::shellQuote(fb.sysdbaPassword) + " isql-fb -q -bail " +
                 testenv::shellQuote(fb.databaseString(db)));
}

class SessionTest : public ::testing::Test {
protected:
    static inline std::string db, db2;
    static inline std::map<std::string, std::string> pw;

    static void SetUpTestSuite() {
        db = testenv::createCrmDatabase("session_main", true);
        db2 = testenv::createCrmDatabase("session_other", true);
        pw = demoPasswords();
        // service1 loses its USERDETAILS row; sales1 has no SYSPARAM row of its own (row -99 serves).
        sysdbaExecute(db, "DELETE FROM USERDETAILS WHERE CRMID = 'service1';\n"
                          "DELETE FROM SYSPARAM WHERE ID = 2;\n"
                          "UPDATE SYSPARAM SET REPORTPATH = '', PASTELCOMPANY = '/srv/company' WHERE ID = 1;\n"
                          "UPDATE SYSPARAM SET REPORTPATH = 'D:\\Reports', PASTELCOMPANY = '' WHERE ID = -99;");
        sysdbaExecute(db2, "UPDATE USERDETAILS SET FULLNAME = 'Other Company Admin' WHERE CRMID = 'admin';");
        const auto fb = testenv::firebird();
        WebSettings s;
        s.WebServerAddress = fb.host + "/" + std::to_string(fb.port);
        s.WebFirebirdDatabase = db;
        s.WebRedirect = "https://intranet.example/";
        WebSettings::publish(std::make_shared<const WebSettings>(s));
        ServerController().ContentPath = "/opt/tolvane/wwwroot/";
    }

    std::unique_ptr<web::Application> app;
    std::shared_ptr<web::Session> session;
    std::unique_ptr<web::SessionScope> scope;

    void SetUp() override {
        web::AppSettings st;
        st.cacheRoot = std::filesystem::temp_directory_path() / "session-test-cache";
        app = std::make_unique<web::Application>(st);
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }
    void TearDown() override {
        scope.reset();
        app->endAllSessions();
    }
};

TEST_F(SessionTest, FailuresLeaveTheirMessageAndNoLogin) {
    const struct { const char* user; std::string password; std::string message; } cases[] = {
        {"service1", pw["service1"], "User ID not defined within CRM Database"},
        {"disabled1", pw["disabled1"], "User ID is not enabled within CRM Database"},
        {"admin", "wrong-password", "Invalid login details captured " + db},
        {"admin", pw["admin"] + "x", "Invalid login details captured " + db},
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
    }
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
    auto other = app->createSession("browser", {});
    other->attach(std::make_unique<TIWUserSession>());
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

TEST_F(SessionTest, LogOutAndGoodByeClearTheLogin) {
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

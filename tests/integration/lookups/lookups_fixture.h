#pragma once
// A logged-in session against fresh demo databases: a CRM database on the test server and an
// accounting database of our own, named in every SYSPARAM row.
#include "platform/data/connection.h"
#include "platform/data/transaction.h"
#include "platform/web/application.h"
#include "server/server_controller.h"
#include "server/web_settings.h"
#include "session/user_session.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace lookups_test {

inline std::map<std::string, std::string> demoPasswords() {
    std::map<std::string, std::string> out;
    std::ifstream in(testenv::stateDir() + "/demo-users.txt");
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

inline void sysdbaExecute(const std::string& db, const std::string& sql) {
    const auto fb = testenv::firebird();
    testenv::run("printf '%s\\n' " + testenv::shellQuote(sql + "\nCOMMIT;") + " | ISC_USER=SYSDBA ISC_PASSWORD=" +
                 testenv::shellQuote(fb.sysdbaPassword) + " isql-fb -q -bail " +
                 testenv::shellQuote(fb.databaseString(db)));
}

// Suites derive with their own database names.
class LookupsTest : public ::testing::Test {
protected:
    static inline std::string crmDb, accountingDb, accountingString;
    static inline std::map<std::string, std::string> pw;

    // Creates the databases; `crmSetup` runs as SYSDBA after SYSPARAM points at the accounting file.
    static void CreateDatabases(const std::string& name, const std::string& crmSetup = {}) {
        crmDb = testenv::createCrmDatabase(name, true);
        accountingDb = testenv::createAccountingDatabase(name, 50, 1);
        accountingString = testenv::accountingConnectionString(accountingDb);
        pw = demoPasswords();
        std::string quoted;
        for (char c : accountingString) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        // The test names its database by a whole connection string, longer than a data source name.
        sysdbaExecute(crmDb, "ALTER TABLE SYSPARAM ALTER COLUMN REPORTDSN TYPE VARCHAR(400);");
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET REPORTDSN = '" + quoted + "';\n" + crmSetup);
        const auto fb = testenv::firebird();
        WebSettings s;
        s.WebServerAddress = fb.host + "/" + std::to_string(fb.port);
        s.WebFirebirdDatabase = crmDb;
        s.WebBranding = "Qor & <Co>";
        WebSettings::publish(std::make_shared<const WebSettings>(s));
    }

    // Runs statements on the accounting database directly.
    static void accountingExecute(const std::string& sql) {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        c.execute(sql);
    }

    std::unique_ptr<web::Application> app;
    std::shared_ptr<web::Session> session;
    std::unique_ptr<web::SessionScope> scope;

    void SetUp() override {
        web::AppSettings st;
        st.cacheRoot = std::filesystem::temp_directory_path() / "lookups-test-cache";
        app = std::make_unique<web::Application>(st);
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }
    void TearDown() override {
        scope.reset();
        app->endAllSessions();
    }

    void login(const std::string& user) {
        ASSERT_TRUE(UserSession().checkUser(user, pw[user], "")) << UserSession().ErrorMsg;
    }
    // Ends the login without moving to a page.
    void logout() {
        UserSession().qorcrm.disconnect();
        UserSession().ResetUsers();
    }
};

}  // namespace lookups_test

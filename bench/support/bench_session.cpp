#include "support/bench_session.h"

#include "library/sql_text.h"
#include "settings/web_settings.h"
#include "records/user_session.h"
#include "support/testenv.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace bench {

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double best(int rounds, const std::function<void()>& f) {
    double out = 1e9;
    for (int i = 0; i < rounds; ++i) out = std::min(out, seconds(f));
    return out;
}

Databases createDatabases(const std::string& name, int customers) {
    Databases db;
    db.crm = testenv::createCrmDatabase(name, true);
    db.accounting = testenv::createAccountingDatabase(name, customers, 1);
    db.connection = testenv::accountingConnectionString(db.accounting);
    testenv::sysdbaExecute(db.crm, "UPDATE SYSPARAM SET REPORTDSN = '" + QuotedSQLStr(db.connection) + "';");
    return db;
}

LoggedInSession::LoggedInSession(const std::string& name, const std::string& crmDb, const std::string& user) {
    const auto fb = testenv::firebird();
    WebSettings settings;
    settings.WebServerAddress = fb.host + "/" + std::to_string(fb.port);
    settings.WebFirebirdDatabase = crmDb;
    WebSettings::publish(std::make_shared<const WebSettings>(settings));

    web::AppSettings st;
    st.templateDir = std::filesystem::path(testenv::sourceDir()) / "Templates";
    st.cacheRoot = std::filesystem::temp_directory_path() / (name + "-cache");
    app_ = std::make_unique<web::Application>(st);
    session_ = app_->createSession("browser", {});
    session_->attach(std::make_unique<TIWUserSession>());
    scope_ = std::make_unique<web::SessionScope>(session_.get());
    if (!UserSession().checkUser(user, testenv::demoPasswords()[user], ""))
        throw std::runtime_error("login failed: " + UserSession().ErrorMsg);
}

}  // namespace bench

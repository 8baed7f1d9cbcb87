#include "support/crm_session.h"

#include "library/display_formats.h"
#include "library/record_keys.h"
#include "platform/data/connection.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/pages/page.h"
#include "settings/web_settings.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace testenv {

void CrmSessionTest::CreateDatabases(const std::string& name, const std::string& crmSetup, int accountingCustomers) {
    web::setDateFormat(ShortDateFormat());
    crmDb = createCrmDatabase(name, true);
    pw = demoPasswords();
    if (accountingCustomers > 0) {
        accountingDb = createAccountingDatabase(name, accountingCustomers, 1);
        accountingString = accountingConnectionString(accountingDb);
        std::string quoted;
        for (char c : accountingString) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        sysdbaExecute(crmDb, "UPDATE SYSPARAM SET REPORTDSN = '" + quoted + "';");
    }
    if (!crmSetup.empty()) sysdbaExecute(crmDb, crmSetup);
    const auto fb = firebird();
    WebSettings s;
    s.WebServerAddress = fb.host + "/" + std::to_string(fb.port);
    s.WebFirebirdDatabase = crmDb;
    WebSettings::publish(std::make_shared<const WebSettings>(s));
}

std::string CrmSessionTest::dateText(int year, int month, int day) {
    const web::DateFormat f = ShortDateFormat();
    const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    const std::string y = f.twoDigitYear ? two(year % 100) : std::to_string(year), m = two(month), d = two(day);
    const std::string sep(1, f.separator);
    switch (f.order) {
        case web::DateFormat::Order::MonthDayYear: return m + sep + d + sep + y;
        case web::DateFormat::Order::YearMonthDay: return y + sep + m + sep + d;
        case web::DateFormat::Order::DayMonthYear: break;
    }
    return d + sep + m + sep + y;
}

void CrmSessionTest::accountingExecute(const std::string& sql) {
    data::OdbcConnection c;
    c.settings.dataSource = accountingString;
    c.execute(sql);
}

void CrmSessionTest::SetUp() {
    web::AppSettings st;
    st.cacheRoot = std::filesystem::temp_directory_path() / ("crm-session-test-" + std::to_string(::getpid()));
    app = std::make_unique<web::Application>(st);
    session = app->createSession("browser", {});
    session->attach(std::make_unique<TIWUserSession>());
    scope = std::make_unique<web::SessionScope>(session.get());
}

void CrmSessionTest::TearDown() {
    scope.reset();
    app->endAllSessions();
}

std::shared_ptr<web::Session> CrmSessionTest::newSession() {
    auto s = app->createSession("browser", {});
    s->attach(std::make_unique<TIWUserSession>());
    return s;
}

void CrmSessionTest::login(const std::string& user) {
    ASSERT_TRUE(UserSession().checkUser(user, pw[user], "")) << UserSession().ErrorMsg;
}

std::string CrmSessionTest::newCustomerOpportunity(const std::string& customer) {
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = customer;
    s.ContactCode = "";
    const std::string key = NewGuidString();
    s.AssignSalesID(key);
    return key;
}

std::shared_ptr<const WebSettings> CrmSessionTest::cutOffDatabase() {
    auto settings = WebSettings::current();
    WebSettings down = *settings;
    down.WebServerAddress = "127.0.0.1/1";
    WebSettings::publish(std::make_shared<const WebSettings>(down));
    EXPECT_TRUE(UserSession().qorcrm.releaseIdle());
    return settings;
}

void CrmSessionTest::restoreDatabase(std::shared_ptr<const WebSettings> settings) { WebSettings::publish(std::move(settings)); }

void CrmSessionTest::logout() {
    UserSession().qorcrm.disconnect();
    UserSession().ResetUsers();
}

bool CrmSessionTest::answerConfirm(web::Page& page, bool yes) {
    const auto& actions = page.pendingActions().list();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        if ((*it).value("op", "") == "confirm") {
            const std::string id = (*it).value("id", "");
            page.findControl("__confirm")->handleEvent("answer", id + (yes ? ":yes" : ":no"));
            return true;
        }
    return false;
}

}  // namespace testenv

#pragma once
// A session of the system against fresh demo databases: a CRM database on the test server and,
// when asked, an accounting database of its own that every SYSPARAM row names. Suites derive from
// CrmSessionTest and create their databases once in SetUpTestSuite.
#include "platform/web/pages/application.h"
#include "platform/web/pages/page.h"
#include "records/user_session.h"
#include "settings/web_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace testenv {

class CrmSessionTest : public ::testing::Test {
public:
    // Makes a new opportunity of the customer the current one of the session bound to the thread
    // (its header not yet stored); its key.
    static std::string newCustomerOpportunity(const std::string& customer);

protected:
    static inline std::string crmDb, accountingDb, accountingString;
    static inline std::map<std::string, std::string> pw;   // demo login -> password

    // Creates the databases and publishes settings that point at them; sets the pages' date format
    // to the server's short date, as the server does when it starts. `crmSetup` runs as SYSDBA
    // on the CRM database afterwards. With `accountingCustomers` 0 no accounting database is made.
    static void CreateDatabases(const std::string& name, const std::string& crmSetup = {},
                                int accountingCustomers = 50);
    // Runs statements on the accounting database directly.
    static void accountingExecute(const std::string& sql);

    // A date as the user types it in the server's short date format. The day and month are not
    // checked, so that a day that does not exist can be written too (31 February).
    static std::string dateText(int year, int month, int day);

    std::unique_ptr<web::Application> app;
    std::shared_ptr<web::Session> session;
    std::unique_ptr<web::SessionScope> scope;

    void SetUp() override;
    void TearDown() override;

    // A session of its own, bound to the thread for the test (the fixture's one is unbound first).
    std::shared_ptr<web::Session> newSession();

    void login(const std::string& user);
    // Ends the login without moving to a page.
    void logout();

    // The CRM database out of reach for the session bound to the thread: its connection is let go
    // and the next one is made to an address where nothing listens, until the returned settings
    // are published again (restoreDatabase).
    [[nodiscard]] static std::shared_ptr<const WebSettings> cutOffDatabase();
    static void restoreDatabase(std::shared_ptr<const WebSettings> settings);

    // A control of the session's active page, as the browser would reach it.
    template <class C = web::Control>
    C& control(const std::string& name) {
        auto* c = session->activePage()->findControl(name);
        if (!c) throw std::runtime_error("no control " + name + " on the page");
        return dynamic_cast<C&>(*c);
    }
    // Types into a control that takes input, as the browser sends it.
    void type(const std::string& name, const std::string& value) {
        auto& c = control(name);
        if (c.acceptsInput()) c.readValue(value);
    }
    void press(const std::string& name) { control(name).handleEvent("click", ""); }

    // Answers the last question the page asked (Page::confirm) as the user would; false when the
    // page asked none.
    static bool answerConfirm(web::Page& page, bool yes = true);
};

}  // namespace testenv

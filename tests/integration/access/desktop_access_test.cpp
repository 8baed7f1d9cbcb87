// The account access rule on the data routes of the desktop pages, as sales1 (mode 2: customers of
// S02) and service1 (mode 1: ACTVALID hides customer HIG001 and, here, supplier BOL001) request
// them: the finder of the opportunity page (customers, suppliers, a customer's invoices), the
// printed last invoice, and the home page's task grid, opportunity grid, calendar and notes box.
// Rows under test are added here: each user's tasks and opportunities on a hidden account, and a
// prospect whose code is that of a hidden customer.
#include "accountpages/finder_frame.h"
#include "activitypages/desktop_sales_opp_page.h"
#include "activitypages/home_page.h"
#include "library/account_access.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/controls/calendar.h"
#include "platform/web/controls/data_grid.h"
#include "platform/web/pages/actions.h"
#include "settings/server_controller.h"
#include "demo_customers.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using testenv::sysdbaExecute;

namespace {

// sales1's (user 2) and service1's (user 3) rows on accounts the rule hides from them, and one each
// they may see.
constexpr const char* kSalesHiddenTask = "AD000000-0000-4000-8000-000000000001";   // outside S02
constexpr const char* kSalesShownTask = "AD000000-0000-4000-8000-000000000002";    // customer of S02
constexpr const char* kServiceHiddenTask = "AD000000-0000-4000-8000-000000000003"; // HIG001
constexpr const char* kServiceShownTask = "AD000000-0000-4000-8000-000000000004";  // customer of S02
constexpr const char* kServiceSupplierTask = "AD000000-0000-4000-8000-000000000005"; // BOL001, hidden too
// Tasks whose account code is a customer's and whose contact code is one of that customer's
// contacts (077, added here), but that are no customer's task: a campaign activity's, a prospect's
// and a supplier's. And a customer task of each user on a customer shown, with the same contact code.
constexpr const char* kServiceCampaignCoded = "AD000000-0000-4000-8000-000000000006";  // 99, HIG001
constexpr const char* kServiceProspectCoded = "AD000000-0000-4000-8000-000000000007";  // 2, HIG001
constexpr const char* kServiceSupplierCoded = "AD000000-0000-4000-8000-000000000008";  // 3, HIG001
constexpr const char* kServiceContactTask = "AD000000-0000-4000-8000-000000000009";    // 1, customer of S02
constexpr const char* kSalesCampaignCoded = "AD000000-0000-4000-8000-000000000010";    // 99, outside S02
constexpr const char* kSalesContactTask = "AD000000-0000-4000-8000-000000000011";      // 1, customer of S02
constexpr const char* kSalesHiddenOpp = "AD200000-0000-4000-8000-000000000001";    // outside S02
constexpr const char* kSalesOwnOpp = "AD200000-0000-4000-8000-000000000002";       // customer of S02
constexpr const char* kServiceHiddenOpp = "AD200000-0000-4000-8000-000000000003";  // HIG001
constexpr const char* kServiceProspectOpp = "AD200000-0000-4000-8000-000000000004"; // prospect "HIG001", Won
constexpr const char* kAdminProspectOpp = "AD200000-0000-4000-8000-000000000005";   // prospect "ABE001", Won

std::string outsideCustomer, insideCustomer, hiddenInvoice, shownInvoice;   // chosen from the accounting data

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

std::string task(const char* id, int user, int type, const std::string& account, const char* subject,
                 const char* contact = "") {
    return "INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBJECT, NOTES, "
           "ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE) VALUES ('" + std::string(id) + "', 2, " +
           std::to_string(user) + ", " + std::to_string(user) + ", '" + account + "', " + std::to_string(type) +
           ", '" + contact + "', '" + subject + "', 'Notes of " + subject + "', CURRENT_DATE, CURRENT_DATE + 1, "
           "TIME '09:00:00', TIME '10:00:00', 1, 0);";
}

// A customer's contact 077 whose name, telephone and e-mail start with `what`.
std::string contact(const std::string& customer, const std::string& what) {
    return "INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, EMAIL) VALUES ('" + customer + "', '077', '" +
           what + " contact', '" + what + " 077', '" + what + "@contact.test');";
}

// A copy of a demo opportunity (and its notes) for another user, account and status.
std::string opp(const char* id, int user, int type, const std::string& account, int status, const std::string& invoice) {
    const std::string demo = "'D2000000-0000-4000-8000-000000000001'";
    return "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, CREATED, CLOSED, CURRCODE, "
           "EXCHRATE, OPPCATEGORY, TITLE, USERID, WINPERCENT, SALES, COSTS, LASTINVOICE) SELECT '" + std::string(id) +
           "', '" + std::string(id).substr(30) + "', " + std::to_string(status) + ", " + std::to_string(type) + ", '" +
           account + "', ' ', CREATED, CLOSED, CURRCODE, EXCHRATE, OPPCATEGORY, 'Opportunity " + id + "', " +
           std::to_string(user) + ", 40, 1000, 100, '" + invoice + "' FROM OPPHEADER WHERE ID = " + demo + ";\n" +
           "INSERT INTO OPPNOTES (ID, JOBDETAILS) VALUES ('" + id + "', 'Notes');";
}

class DesktopAccess : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("desktop_access");
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        const access_test::DemoCustomers customers = access_test::ChooseDemoCustomers(c);
        outsideCustomer = customers.outside;
        insideCustomer = customers.inside;
        hiddenInvoice = access_test::FirstValue(c, "SELECT DocumentNumber FROM HistoryHeader WHERE CustomerCode = 'HIG001' AND DocumentType = 3");
        if (hiddenInvoice.empty()) {
            accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate) "
                              "VALUES (3, 'INHIG1', 'HIG001', '2026-01-05')");
            hiddenInvoice = "INHIG1";
        }
        // An invoice of ABE001, a customer admin sees: only the opportunity's account type keeps it
        // from the opportunity of a prospect coded ABE001.
        shownInvoice = access_test::FirstValue(c, "SELECT DocumentNumber FROM HistoryHeader WHERE CustomerCode = 'ABE001' AND DocumentType = 3");
        ASSERT_FALSE(shownInvoice.empty());
        ASSERT_FALSE(outsideCustomer.empty());
        ASSERT_FALSE(insideCustomer.empty());
        for (const std::string& sql : {
                 std::string("INSERT INTO ACTVALID (ACTTYPE, ACCOUNTNO, USERID) VALUES (3, 'BOL001', 'service1');"),
                 std::string("INSERT INTO PROSPECTS (CODE, NAME) VALUES ('HIG001', 'A prospect named like a customer');"),
                 std::string("INSERT INTO PROSPECTS (CODE, NAME) VALUES ('ABE001', 'A prospect coded like a shown customer');"),
                 task(kSalesHiddenTask, 2, 1, outsideCustomer, "DA sales hidden"),
                 task(kSalesShownTask, 2, 1, insideCustomer, "DA sales shown"),
                 task(kServiceHiddenTask, 3, 1, "HIG001", "DA service hidden"),
                 task(kServiceShownTask, 3, 1, insideCustomer, "DA service shown"),
                 task(kServiceSupplierTask, 3, 3, "BOL001", "DA service supplier"),
                 contact("HIG001", "hidden-hig"), contact(outsideCustomer, "hidden-outside"),
                 contact(insideCustomer, "shown"),
                 task(kServiceCampaignCoded, 3, 99, "HIG001", "DA campaign coded as HIG001", "077"),
                 task(kServiceProspectCoded, 3, 2, "HIG001", "DA prospect coded as HIG001", "077"),
                 task(kServiceSupplierCoded, 3, 3, "HIG001", "DA supplier coded as HIG001", "077"),
                 task(kServiceContactTask, 3, 1, insideCustomer, "DA service with contact", "077"),
                 task(kSalesCampaignCoded, 2, 99, outsideCustomer, "DA campaign coded as outside", "077"),
                 task(kSalesContactTask, 2, 1, insideCustomer, "DA sales with contact", "077"),
                 opp(kSalesHiddenOpp, 2, 1, outsideCustomer, 1, ""),
                 opp(kSalesOwnOpp, 2, 1, insideCustomer, 1, ""),
                 opp(kServiceHiddenOpp, 3, 1, "HIG001", 1, ""),
                 opp(kServiceProspectOpp, 3, 2, "HIG001", 2, hiddenInvoice),
                 opp(kAdminProspectOpp, 1, 2, "ABE001", 2, shownInvoice)})
            sysdbaExecute(crmDb, sql);
    }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("desktop-access-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        ServerController().ContentPath = std::string(CRM_SOURCE_DIR) + "/wwwroot/";
    }

    // What the data route answers a request for a control of the active page: nothing for a
    // control it does not serve, else the control's rows (their keys remembered, as the route does).
    std::vector<web::FetchRow> route(const std::string& name, const nlohmann::json& body) {
        auto* c = dynamic_cast<web::FetchControl*>(session->activePage()->findControl(name));
        if (!c || !c->answersFetch()) return {};
        const web::FetchRequest r = web::parseFetchRequest(body, c->columns());
        c->checkRequest(r);
        web::FetchAnswer a;
        c->fetch(r, a);
        c->remember(a);
        return a.rows;
    }
    // Every row, a window of 1000 at a time.
    std::vector<web::FetchRow> routeAll(const std::string& name, nlohmann::json body = nlohmann::json::object()) {
        std::vector<web::FetchRow> out;
        for (std::size_t offset = 0;; offset += 1000) {
            body["offset"] = offset;
            body["limit"] = 1000;
            auto rows = route(name, body);
            out.insert(out.end(), rows.begin(), rows.end());
            if (rows.size() < 1000) return out;
        }
    }
    static std::set<std::string> keys(const std::vector<web::FetchRow>& rows) {
        std::set<std::string> out;
        for (const auto& r : rows) out.insert(r.key);
        return out;
    }
    static std::string text(const std::vector<web::FetchRow>& rows) {
        std::string out;
        for (const auto& r : rows)
            for (const auto& [column, value] : r.cells) out += value + "|";
        return out;
    }

    TqorSalesOpp& openOpp(const std::string& user, const std::string& key) {
        login(user);
        UserSession().AssignSalesID(key);
        session->moveToPage(web::pageClass<TqorSalesOpp>());
        auto* page = dynamic_cast<TqorSalesOpp*>(session->activePage());
        EXPECT_NE(page, nullptr) << user << " may open " << key;
        page->onRender();
        page->pendingActions().clear();
        return *page;
    }
};

TEST_F(DesktopAccess, TheFinderListsOnlyAccountsOfTheRuleAndNothingBeforeItIsOpened) {
    // sales1 on an opportunity of his own customer; service1 on one of a prospect.
    const struct {
        std::string user;
        const char* opp;
    } cases[] = {{"sales1", kSalesOwnOpp}, {"service1", kServiceProspectOpp}};
    for (const auto& c : cases) {
        const bool sales = c.user == "sales1";
        openOpp(c.user, c.opp);
        // The finder starts as a customer finder whose dialog was never opened: no rows.
        EXPECT_TRUE(route("qorcrmFindergridFinder", {{"offset", 0}, {"limit", 1000}}).empty()) << c.user;
        EXPECT_TRUE(route("qorcrmFindergridFinder", {{"filter", {{"Customer", "HIG"}}}}).empty()) << c.user;

        // Opened on suppliers ("Find a supplier"): ACTVALID hides BOL001 from service1.
        press("btnSupplierAct");
        ASSERT_TRUE(control<web::Dialog>("qorcrmFinderdlgqorFinder").isOpen());
        const auto suppliers = keys(routeAll("qorcrmFindergridFinder"));
        EXPECT_FALSE(suppliers.empty());
        EXPECT_EQ(suppliers.count("BOL001"), sales ? 1u : 0u) << c.user;

        // The same frame as a customer finder, and as a finder of every document.
        auto& finder = control<web::Frame>("qorcrmFinder");
        auto& frame = dynamic_cast<TqorcrmFind&>(finder);
        frame.SetFinderType(TqorcrmFind::fndCustomer);
        const auto customers = keys(routeAll("qorcrmFindergridFinder"));
        CustomerAccess access = CustomerAccess::ForSession();
        for (const auto& code : customers) EXPECT_TRUE(access.Shows(code)) << c.user << " finds " << code;
        EXPECT_EQ(customers.count(insideCustomer), 1u) << c.user;
        EXPECT_EQ(customers.count(outsideCustomer), sales ? 0u : 1u) << c.user;
        EXPECT_EQ(customers.count("HIG001"), sales ? 1u : 0u) << c.user;
        EXPECT_EQ(route("qorcrmFindergridFinder", {{"filter", {{"Customer", outsideCustomer}}}}).empty(), sales);

        frame.AccountNo.clear();
        frame.DocumentType = 0;
        frame.SetFinderType(TqorcrmFind::fndDocument);
        const auto documents = routeAll("qorcrmFindergridFinder");
        EXPECT_FALSE(documents.empty());
        data::OdbcConnection acc;
        acc.settings.dataSource = accountingString;
        for (const auto& d : documents) {
            data::Query q{acc, "SELECT CustomerCode FROM HistoryHeader WHERE DocumentNumber = :N"};
            q.param("N", d.key).open();
            EXPECT_TRUE(access.Shows(q.field(0).asString())) << c.user << " finds document " << d.key;
        }
        logout();
    }
}

TEST_F(DesktopAccess, AProspectNamedLikeACustomerShowsNoneOfItsInvoices) {
    // A prospect coded like a customer the user may not see (HIG001 for service1), and like one
    // the user may see (ABE001 for admin): neither opportunity lists or prints an invoice.
    const struct {
        const char* user;
        const char* opp;
        const std::string& invoice;
    } cases[] = {{"admin", kAdminProspectOpp, shownInvoice}, {"service1", kServiceProspectOpp, hiddenInvoice}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        auto& page = openOpp(c.user, c.opp);
        const auto said = [&] {
            std::string out;
            for (const auto& a : page.pendingActions().list()) out += a.dump();
            page.pendingActions().clear();
            return out;
        };
        // The invoice finder: not for a prospect's opportunity, and its grid answers nothing.
        press("btnFindAccount");
        EXPECT_FALSE(control<web::Dialog>("qorcrmFinderdlgqorFinder").isOpen());
        EXPECT_NE(said().find("Only an opportunity of a customer has invoices."), std::string::npos);
        EXPECT_TRUE(route("qorcrmFindergridFinder", nlohmann::json::object()).empty());
        // The last invoice (an invoice of the customer with the prospect's code, stored on the
        // opportunity): not printed.
        EXPECT_EQ(control<web::DBEdit>("edtInvoiceNo").text(), c.invoice);
        press("btnDocument");
        EXPECT_FALSE(page.pdfFrame().dlgpdf.isOpen());
        EXPECT_NE(said().find("Only an opportunity of a customer has invoices."), std::string::npos);
        if (std::string(c.user) == "admin") logout();
    }

    // A supplier typed into a cost line: BOL001, hidden from service1, is not named.
    press("btnNewCost");
    auto& grid = control<web::DataGrid>("gridCosts");
    ASSERT_FALSE(grid.rows().empty());
    web::FetchAnswer all;
    grid.fetch(web::FetchRequest{}, all);
    grid.remember(all);
    grid.readValue(grid.rows().back().key);
    press("btnEditCosts");
    ASSERT_TRUE(control<web::Dialog>("dlgSalesCost").isOpen());
    type("edtSupplierAct", "BOL001");
    control("edtSupplierAct").handleEvent("change", "");
    EXPECT_EQ(control<web::Label>("lblSupplierName").text(), "");
    type("edtSupplierAct", "ACM001");
    control("edtSupplierAct").handleEvent("change", "");
    EXPECT_NE(control<web::Label>("lblSupplierName").text(), "");
}

// The task grid takes a task's contact from the customer contacts only for a customer's task: a
// campaign, prospect or supplier task coded like a hidden customer is listed, without the contact
// of that customer.
TEST_F(DesktopAccess, TheHomeGridShowsACustomersContactOnlyOnItsCustomersTasks) {
    const struct {
        const char* user;
        std::vector<const char*> coded;
        const char* customerTask;
    } cases[] = {
        {"service1", {kServiceCampaignCoded, kServiceProspectCoded, kServiceSupplierCoded}, kServiceContactTask},
        {"sales1", {kSalesCampaignCoded}, kSalesContactTask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        login(c.user);
        session->moveToPage(web::pageClass<Tqorhome>());
        session->activePage()->onRender();
        const auto tasks = routeAll("gridtasks");
        const auto cell = [&](const char* key, const char* column) -> std::string {
            for (const auto& r : tasks)
                if (r.key == key) return r.find(column) ? *r.find(column) : "<no cell>";
            return "<no row>";
        };
        for (const char* key : c.coded)
            for (const char* column : {"CONTACT", "TELEPHONE", "EMAIL"}) EXPECT_EQ(cell(key, column), "") << key << " " << column;
        EXPECT_EQ(cell(c.customerTask, "CONTACT"), "shown contact");
        EXPECT_EQ(cell(c.customerTask, "TELEPHONE"), "shown 077");
        EXPECT_NE(cell(c.customerTask, "EMAIL").find("shown@contact.test"), std::string::npos);
        EXPECT_EQ(text(tasks).find("hidden-"), std::string::npos) << text(tasks);
        logout();
    }
}

TEST_F(DesktopAccess, TheHomePageShowsNoTaskOrOpportunityOfAHiddenAccount) {
    const struct {
        const char* user;
        std::vector<const char*> hiddenTasks, shownTasks, hiddenOpps, shownOpps;
    } cases[] = {
        {"sales1", {kSalesHiddenTask}, {kSalesShownTask}, {kSalesHiddenOpp}, {kSalesOwnOpp}},
        {"service1", {kServiceHiddenTask, kServiceSupplierTask}, {kServiceShownTask}, {kServiceHiddenOpp}, {}},
    };
    for (const auto& c : cases) {
        login(c.user);
        session->moveToPage(web::pageClass<Tqorhome>());
        session->activePage()->onRender();
        auto& grid = control<web::DataGrid>("gridtasks");
        auto& note = control<web::Memo>("tasknote");
        const auto tasks = routeAll("gridtasks");
        const auto taskKeys = keys(tasks);
        const auto calendar = route("schedTasks", {{"from", "2000-01-01"}, {"to", "2100-01-01"}, {"limit", 1000}});
        const auto eventKeys = keys(calendar);
        const auto opps = keys(routeAll("gridSalesOpp"));
        for (const char* k : c.hiddenTasks) {
            EXPECT_EQ(taskKeys.count(k), 0u) << c.user << " lists task " << k;
            EXPECT_EQ(eventKeys.count(k), 0u) << c.user << " has event " << k;
            // Its notes are not read for a key the grid never sent, nor for one it sent before.
            grid.handleEvent("click", k);
            EXPECT_EQ(note.text(), "") << c.user << " reads the notes of " << k;
        }
        EXPECT_EQ(text(tasks).find("hidden"), std::string::npos) << c.user;
        EXPECT_EQ(text(calendar).find("hidden"), std::string::npos) << c.user;
        for (const char* k : c.shownTasks) {
            EXPECT_EQ(taskKeys.count(k), 1u) << c.user << " misses task " << k;
            EXPECT_EQ(eventKeys.count(k), 1u) << c.user << " misses event " << k;
        }
        for (const char* k : c.hiddenOpps) EXPECT_EQ(opps.count(k), 0u) << c.user << " lists opportunity " << k;
        for (const char* k : c.shownOpps) EXPECT_EQ(opps.count(k), 1u) << c.user << " misses opportunity " << k;
        logout();
    }

    // A task shown, whose notes the box shows, then made another user's private task: its notes go.
    login("service1");
    session->moveToPage(web::pageClass<Tqorhome>());
    session->activePage()->onRender();
    routeAll("gridtasks");
    auto& grid = control<web::DataGrid>("gridtasks");
    auto& note = control<web::Memo>("tasknote");
    grid.handleEvent("click", kServiceShownTask);
    EXPECT_EQ(note.text(), "Notes of DA service shown");
    sysdbaExecute(crmDb, "UPDATE TASKS SET USERID = 1, PRIVATE = 1 WHERE NOTEID = '" + std::string(kServiceShownTask) + "';");
    grid.handleEvent("click", kServiceShownTask);
    EXPECT_EQ(note.text(), "");
    sysdbaExecute(crmDb, "UPDATE TASKS SET USERID = 3, PRIVATE = 0 WHERE NOTEID = '" + std::string(kServiceShownTask) + "';");
}

}  // namespace

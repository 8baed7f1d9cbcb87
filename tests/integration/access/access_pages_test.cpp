// The access rules against the demo databases with each user's own access mode (admin 0 all,
// service1 1 all but HIG001 that ACTVALID hides, sales1 2 customers of its sales code S02): the
// task list, the task edit page, the campaign page's prospect and task grids and the opportunity
// entry page's tasks never list or open an account outside the user's rule or another user's
// private task. The rows under test are added here: tasks of admin on a customer outside S02, on
// HIG001, and private ones, on the running campaign activity and on an opportunity of sales1.
#include "activitypages/campaign_activity_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "activitypages/task_edit_page.h"
#include "activitypages/task_list_page.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/task_access.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/controls/data_grid.h"
#include "demo_customers.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using testenv::sysdbaExecute;

namespace {

constexpr const char* kCampaign = "CA000000-0000-4000-8000-000000000001";
constexpr const char* kRunning = "CA200000-0000-4000-8000-000000000001";   // sales1's running activity
constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000001";       // sales1's, CAP001

// Tasks added by the suite (admin's unless said otherwise).
constexpr const char* kOutside = "AC000000-0000-4000-8000-000000000001";          // customer outside S02
constexpr const char* kInside = "AC000000-0000-4000-8000-000000000002";           // customer of S02
constexpr const char* kHidden = "AC000000-0000-4000-8000-000000000003";           // HIG001 (ACTVALID of service1)
constexpr const char* kPrivate = "AC000000-0000-4000-8000-000000000004";          // private, customer of S02
constexpr const char* kCampaignOutside = "AC000000-0000-4000-8000-000000000005";  // campaign, outside S02
constexpr const char* kCampaignPrivate = "AC000000-0000-4000-8000-000000000006";  // campaign, private
constexpr const char* kCampaignInside = "AC000000-0000-4000-8000-000000000007";   // campaign, customer of S02
constexpr const char* kOppOutside = "AC000000-0000-4000-8000-000000000008";       // opportunity, outside S02
constexpr const char* kOppPrivate = "AC000000-0000-4000-8000-000000000009";       // opportunity, private
constexpr const char* kOppInside = "AC000000-0000-4000-8000-000000000010";        // opportunity, customer of S02
constexpr const char* kProspectOutside = "AC300000-0000-4000-8000-000000000001";  // campaign row, outside S02
constexpr const char* kProspectInside = "AC300000-0000-4000-8000-000000000002";   // campaign row, customer of S02

std::string outsideCustomer, insideCustomer;   // chosen from the accounting data

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

std::string task(const char* id, const std::string& account, int priv, const std::string& subject,
                 const std::string& cmpId = "NULL", const std::string& oppId = "NULL") {
    return "INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBJECT, "
           "ENTRYDATE, ACTIONDATE, OPENCLOSED, PRIVATE, CMPID, OPPID) VALUES ('" + std::string(id) + "', 2, 1, 1, '" +
           account + "', 1, '', '" + subject + "', CURRENT_DATE, CURRENT_DATE + 3, 1, " + std::to_string(priv) +
           ", " + cmpId + ", " + oppId + ");";
}

class AccessOnPages : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("access_rule");
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        const access_test::DemoCustomers customers = access_test::ChooseDemoCustomers(c);
        outsideCustomer = customers.outside;
        insideCustomer = customers.inside;
        ASSERT_FALSE(outsideCustomer.empty());
        ASSERT_FALSE(insideCustomer.empty());
        const std::string cmp = std::string("'") + kRunning + "'", opp = std::string("'") + kOpp + "'";
        for (const std::string& sql :
             {task(kOutside, outsideCustomer, 0, "AR outside"), task(kInside, insideCustomer, 0, "AR inside"),
              task(kHidden, "HIG001", 0, "AR hidden"), task(kPrivate, insideCustomer, 1, "AR private"),
              task(kCampaignOutside, outsideCustomer, 0, "AR campaign outside", cmp),
              task(kCampaignPrivate, insideCustomer, 1, "AR campaign private", cmp),
              task(kCampaignInside, insideCustomer, 0, "AR campaign inside", cmp),
              task(kOppOutside, outsideCustomer, 0, "AR opportunity outside", "NULL", opp),
              task(kOppPrivate, insideCustomer, 1, "AR opportunity private", "NULL", opp),
              task(kOppInside, insideCustomer, 0, "AR opportunity inside", "NULL", opp),
              "INSERT INTO CMPPROSPECTS (ID, CMPID, ACTTYPE, ACTCODE, ACTNAME, ACTSTATUS) VALUES ('" +
                  std::string(kProspectOutside) + "', '" + kCampaign + "', 1, '" + outsideCustomer + "', 'AR outside', 1);",
              "INSERT INTO CMPPROSPECTS (ID, CMPID, ACTTYPE, ACTCODE, ACTNAME, ACTSTATUS) VALUES ('" +
                  std::string(kProspectInside) + "', '" + kCampaign + "', 1, '" + insideCustomer + "', 'AR inside', 1);"})
            sysdbaExecute(crmDb, sql);
    }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("access-rule-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }

    template <class P>
    P& open(const std::string& user) {
        login(user);
        session->moveToPage(web::pageClass<P>());
        return dynamic_cast<P&>(*session->activePage());
    }

    // The open tasks the user may see, by the row-by-row form of the account rule (the pages use
    // the statement form): not another user's private task, and the account shown to the user.
    std::set<std::string> visibleOpenTasks() {
        auto& s = UserSession();
        CustomerAccess customers = CustomerAccess::ForSession();
        data::Query q{s.qorcrm, "SELECT NOTEID, USERID, PRIVATE, CONTACTTYPE, ACCOUNT FROM TASKS WHERE OPENCLOSED = 1"};
        std::set<std::string> out;
        for (q.open(); !q.eof(); q.next()) {
            if (q["PRIVATE"].asInteger() != 0 && q["USERID"].asInteger() != s.CRMUser) continue;
            const int type = q["CONTACTTYPE"].isNull() ? 1 : q["CONTACTTYPE"].asInteger();
            const std::string account = q["ACCOUNT"].asString();
            const bool shown = type == kAccountCampaign ? true
                               : type == kAccountProspect || type == kAccountSupplier
                                   ? AccountNotListed(type, account)
                                   : customers.Shows(account);
            if (shown) out.insert(q["NOTEID"].asString());
        }
        return out;
    }

    static std::set<std::string> listKeys(const std::string& html) {
        std::set<std::string> out;
        const std::string mark = "&#39;0_";
        for (auto at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1))
            out.insert(html.substr(at + mark.size(), html.find("&#39;", at + mark.size()) - at - mark.size()));
        return out;
    }

    static std::vector<std::string> gridColumn(web::Page& page, const char* grid, const char* column) {
        auto& g = dynamic_cast<web::DataGrid&>(*page.findControl(grid));
        web::FetchRequest r;
        r.limit = 1000;
        web::FetchAnswer a;
        g.fetch(r, a);
        std::vector<std::string> out;
        for (const auto& row : a.rows) out.push_back(row.find(column) ? *row.find(column) : "");
        return out;
    }
    static bool has(const std::vector<std::string>& v, const std::string& x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    }
};

TEST_F(AccessOnPages, TheTaskListAndTheTaskPageFollowTheUsersRule) {
    const struct {
        const char* user;
        std::vector<const char*> hidden, shown;
    } cases[] = {
        {"admin", {}, {kOutside, kInside, kHidden}},
        {"service1", {kHidden, kPrivate}, {kOutside, kInside}},
        {"sales1", {kOutside, kPrivate, kCampaignOutside, kOppOutside}, {kInside, kHidden, kCampaignInside}},   // HIG001 is of S02
    };
    for (const auto& c : cases) {
        auto& page = open<Tcrmtasks>(c.user);
        UserSession().TaskType = 1;   // All Open Tasks
        const std::string html = page.RenderTaskList().str();
        const auto keys = listKeys(html);
        EXPECT_EQ(keys, visibleOpenTasks()) << c.user << ": the statement and the row-by-row rule agree";
        for (const char* key : c.hidden) {
            EXPECT_EQ(keys.count(key), 0u) << c.user << " lists " << key;
            EXPECT_EQ(html.find(key), std::string::npos);
            EXPECT_FALSE(TaskShown(key)) << c.user << " may open " << key;
            // Opened by its key all the same: the task page goes back to the list.
            UserSession().AssignNoteID(key);
            session->moveToPage(web::pageClass<Tcrmtaskmaint>());
            session->activePage()->onRender();
            EXPECT_NE(dynamic_cast<Tcrmtasks*>(session->activePage()), nullptr) << c.user << " opened " << key;
        }
        for (const char* key : c.shown) {
            EXPECT_EQ(keys.count(key), 1u) << c.user << " misses " << key;
            EXPECT_TRUE(TaskShown(key)) << c.user << " " << key;
        }
        logout();
    }
}

TEST_F(AccessOnPages, TheCampaignPageListsNoProspectRowOrTaskOutsideTheRule) {
    auto& page = open<Tcrmcmpactivity>("sales1");
    page.renderCMPActivity();
    page.findControl("CMPACTIVITY")->handleEvent("click", std::string("0_") + kRunning + "|" + kCampaign);
    page.renderCMPProspects();
    const auto accounts = gridColumn(page, "itemgrid", "accountnr");
    EXPECT_FALSE(has(accounts, outsideCustomer)) << "a customer outside S02 is listed";
    EXPECT_TRUE(has(accounts, insideCustomer));
    EXPECT_FALSE(has(accounts, "QUO001")) << "assigned to admin";
    // A row not listed cannot be chosen: "Create Sales Opportunity" creates nothing for it.
    const auto opportunities = [&] {
        data::Query q{UserSession().qorcrm, "SELECT COUNT(*) FROM OPPHEADER"};
        return q.open().field(0).asInteger();
    };
    const auto before = opportunities();
    page.findControl("itemgrid")->readValue(kProspectOutside);
    page.findControl("btnsalesopp")->handleEvent("click", "");
    EXPECT_EQ(opportunities(), before);
    EXPECT_EQ(dynamic_cast<Tcrmsalesoppent*>(session->activePage()), nullptr);

    // The activity's tasks: another user's private task and a task outside the rule are not listed.
    const auto subjects = gridColumn(page, "taskgrid", "subject");
    EXPECT_FALSE(has(subjects, "AR campaign outside"));
    EXPECT_FALSE(has(subjects, "AR campaign private"));
    EXPECT_TRUE(has(subjects, "AR campaign inside"));
}

TEST_F(AccessOnPages, TheOpportunityEntryPageListsNoTaskOutsideTheRule) {
    login("sales1");
    UserSession().AssignSalesID(kOpp);
    session->moveToPage(web::pageClass<Tcrmsalesoppent>());
    auto& page = dynamic_cast<Tcrmsalesoppent&>(*session->activePage());
    const std::string html = page.RenderOppTasks().str();
    EXPECT_EQ(html.find("AR opportunity outside"), std::string::npos);
    EXPECT_EQ(html.find("AR opportunity private"), std::string::npos);
    EXPECT_EQ(html.find(kOppPrivate), std::string::npos);
    EXPECT_NE(html.find("AR opportunity inside"), std::string::npos) << html;
}

}  // namespace

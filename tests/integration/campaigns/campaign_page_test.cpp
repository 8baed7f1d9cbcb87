// The campaign activity page against the demo databases: the running activities of the user, the
// touched activity's campaign (header, products, prospects, tasks), saving the prospect rows, the
// checks before an activity is completed, and the task and opportunity buttons of a prospect row.
#include "activitypages/campaign_activity_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "activitypages/task_edit_page.h"
#include "library/campaign_activity.h"
#include "library/contact_card.h"
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/web/pages/actions.h"
#include "support/crm_session.h"
#include "support/half_cents.h"
#include "support/testenv.h"

#include <Poco/String.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using testenv::sysdbaExecute;

namespace {

constexpr const char* kCampaign = "CA000000-0000-4000-8000-000000000001";
constexpr const char* kRunning = "CA200000-0000-4000-8000-000000000001";   // sales1's, phone calls
constexpr const char* kCap = "CA300000-0000-4000-8000-000000000001";       // CAP001, sales1
constexpr const char* kGre = "CA300000-0000-4000-8000-000000000002";       // GRE001, closed task
constexpr const char* kJoh = "CA300000-0000-4000-8000-000000000003";       // JOH001, nobody
constexpr const char* kGreTask = "CA400000-0000-4000-8000-000000000002";

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

class CampaignPage : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("campaign_page"); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = fs::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = fs::temp_directory_path() / ("campaign-page-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("sales1");
    }

    Tcrmcmpactivity& open() {
        session->moveToPage(web::pageClass<Tcrmcmpactivity>());
        return dynamic_cast<Tcrmcmpactivity&>(*session->activePage());
    }
    // Touches an activity the way the browser does: the list is drawn, then its link clicked.
    Tcrmcmpactivity& touch(const std::string& activity, const std::string& campaign = kCampaign) {
        auto& page = open();
        page.renderCMPActivity();
        page.findControl("CMPACTIVITY")->handleEvent("click", "0_" + activity + "|" + campaign);
        page.renderCMPProspects();
        return page;
    }
    static std::vector<web::FetchRow> fetch(web::Page& page, const char* grid, web::FetchRequest r = {}) {
        auto& g = dynamic_cast<web::DataGrid&>(*page.findControl(grid));
        r.limit = 1000;
        web::FetchAnswer a;
        g.fetch(r, a);
        g.remember(a);
        return a.rows;
    }
    static std::vector<std::string> column(const std::vector<web::FetchRow>& rows, const std::string& c) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.find(c) ? *r.find(c) : "<none>");
        return out;
    }
    static void select(web::Page& page, const std::string& key) {
        fetch(page, "itemgrid");
        page.findControl("itemgrid")->readValue(key);
    }
    // Chooses the item at `position` of a combo column's list, as the browser sends it.
    static void choose(web::Page& page, const std::string& key, const std::string& c, int position) {
        page.findControl("itemgrid")->handleEvent("edit", nlohmann::json{{"key", key}, {"column", c}, {"item", position}}.dump());
    }
    static void press(web::Page& page, const char* button) { page.findControl(button)->handleEvent("click", ""); }
    static std::string actions(web::Page& page) {
        std::string out;
        for (const auto& a : page.pendingActions().list()) out += a.dump() + "\n";
        return out;
    }
    std::string stored(const std::string& sql, const std::string& id) {
        data::Query q{UserSession().qorcrm, sql};
        q.param("ID", id).open();
        return q.eof() ? "<no row>" : q.field(0).asString();
    }
};

TEST_F(CampaignPage, TheUserSeesTheRunningActivitiesOfHisOwnOrOfNobody) {
    auto& page = open();
    const std::string mine = page.renderCMPActivity().str();
    EXPECT_NE(mine.find("Phone the invited buyers"), std::string::npos);
    EXPECT_NE(mine.find("Call the selected customers"), std::string::npos) << "an activity of nobody";
    EXPECT_EQ(mine.find("E-mail the showroom offer"), std::string::npos) << "not started";
    EXPECT_NE(mine.find(">Invitations</a></td>"), std::string::npos);

    logout();
    login("admin");
    auto& other = open();
    EXPECT_EQ(other.renderCMPActivity().str().find("Phone the invited buyers"), std::string::npos) << "sales1's own";
}

TEST_F(CampaignPage, TouchingAnActivityShowsItsCampaign) {
    auto& page = touch(kRunning);
    EXPECT_EQ(page.campaignId(), kCampaign);
    const std::string header = page.findControl("txtcmpheader")->renderControl().str();
    EXPECT_NE(header.find("<b>Title</b>: Office furniture week"), std::string::npos);
    EXPECT_NE(header.find("<b>Type</b>: Event"), std::string::npos);
    EXPECT_NE(page.renderCMPProducts().str().find("<td style=\"text-align:right\">9800.00</td>"), std::string::npos)
        << "4 x 2450";

    // The rows assigned to sales1 or to nobody, customers first, by code; QUO001 is admin's.
    const auto rows = fetch(page, "itemgrid");
    EXPECT_EQ(column(rows, "accountnr"), (std::vector<std::string>{"CAP001", "EAS001", "GRE001", "JOH001", "ZOE001"}));
    EXPECT_EQ(column(rows, "name")[3], "Johnson & Sons <Pty> Ltd") << "cells are text; the grid escapes them";
    EXPECT_EQ(column(rows, "Assigned"),
              (std::vector<std::string>{"Sally Sales", "Sally Sales", "Not assigned", "Not assigned", "Not assigned"}));
    EXPECT_EQ(column(rows, "status"), (std::vector<std::string>{"Call Prospect", "Do not call", "Call Made / Follow up",
                                                                "Call Prospect", "Call Prospect"}));
    // The contacts of all rows come in one look-up per account type: each is the single look-up's answer.
    for (const auto& r : rows) {
        const std::string code = *r.find("accountnr");
        const int type = *r.find("source") == "Customer" ? 1 : 2;
        EXPECT_EQ(*r.find("contact"), Poco::trim(GetContactField(code, "", type, "Contact"))) << code;
        EXPECT_EQ(*r.find("telephone"), ContactLink("tel:", Poco::trim(GetContactField(code, "", type, "Telephone"))))
            << code;
    }
    // The status filter "Do not call" keeps the rows of status 5; the total follows.
    web::FetchRequest doNotCall;
    doNotCall.filter = {{"status", "4"}};   // the browser names the item by its position
    EXPECT_EQ(column(fetch(page, "itemgrid", doNotCall), "accountnr"), (std::vector<std::string>{"EAS001"}));
    // A user with an id of 100 or more is not offered (the ids 0 to 99 are).
    sysdbaExecute(crmDb, "INSERT INTO USERDETAILS (USERID, CRMID, FULLNAME) VALUES (100, 'USER100', 'Hundred');");
    EXPECT_EQ(open().assignedChoices().size(), 5u);
    sysdbaExecute(crmDb, "DELETE FROM USERDETAILS WHERE USERID = 100;");

    // The tasks of the activity itself until a prospect's tasks are asked for.
    EXPECT_EQ(column(fetch(page, "taskgrid"), "subject"), (std::vector<std::string>{"Prepare the invitation call list"}));
    EXPECT_EQ(column(fetch(page, "taskgrid"), "rectype"), (std::vector<std::string>{"Campaign Activity"}));
    select(page, kGre);
    press(page, "btnrefreshtask");
    const auto tasks = fetch(page, "taskgrid");
    EXPECT_EQ(column(tasks, "subject"),
              (std::vector<std::string>{"Invitation call: Greenfield Motors", "Prepare the invitation call list"}));
    EXPECT_EQ(column(tasks, "openclosed"), (std::vector<std::string>{"No", "No"}));
}

// A product's value is its quantity times its price as stored, rounded half away from zero once:
// 3 x 0.075 is 0.225, which binary doubles hold as 0.22499999...
TEST_F(CampaignPage, HalfCentsOfTheProductsRoundAwayFromZero) {
    const auto& products = kHalfCentLines;
    int line = 90;
    for (const auto& p : products)
        sysdbaExecute(crmDb, std::string("INSERT INTO CMPPRODUCTS (CMPID, LINEID, PRODUCT, PRODUCTTITLE, QTY01, "
                                         "UNITPRICE01) VALUES ('") + kCampaign + "', " + std::to_string(++line) +
                                 ", 'PEN-BLUE', 'Pens', " + p.qty + ", " + p.price + ");");
    auto& page = touch(kRunning);
    const std::string html = page.renderCMPProducts().str();
    for (const auto& p : products)
        EXPECT_NE(html.find(std::string("<td style=\"text-align:right\">") + p.shown + "</td>"), std::string::npos)
            << p.qty << " x " << p.price << html;
    sysdbaExecute(crmDb, std::string("DELETE FROM CMPPRODUCTS WHERE LINEID > 90 AND CMPID = '") + kCampaign + "';");
}

TEST_F(CampaignPage, OnlyARunningActivityOfTheUserCanBeChosen) {
    auto& page = open();
    page.renderCMPActivity();
    // Given to another user after the list was drawn: the touch is refused.
    sysdbaExecute(crmDb, "UPDATE CMPACTIVITY SET OWNER = 1 WHERE ID = 'C2000000-0000-4000-8000-000000000002';");
    page.findControl("CMPACTIVITY")->handleEvent("click", "0_C2000000-0000-4000-8000-000000000002|C0000000-0000-4000-8000-000000000001");
    EXPECT_EQ(page.campaignId(), "");
    EXPECT_NE(actions(page).find("no longer open to you"), std::string::npos);
    sysdbaExecute(crmDb, "UPDATE CMPACTIVITY SET OWNER = NULL WHERE ID = 'C2000000-0000-4000-8000-000000000002';");
    // A value the page never drew is refused by the list itself.
    page.findControl("CMPACTIVITY")->handleEvent("click", "0_CA200000-0000-4000-8000-000000000003|" + std::string(kCampaign));
    EXPECT_EQ(page.campaignId(), "");
}

TEST_F(CampaignPage, SaveChangesStoresTheEditedRowsAndCountsTheOnesThatFail) {
    auto& page = touch(kRunning);
    fetch(page, "itemgrid");
    // The Assigned list: "Not assigned", then the users 0 to 99 with a name, by id.
    EXPECT_EQ(page.assignedChoices(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"-1", "Not assigned"}, {"1", "Alex Admin"}, {"2", "Sally Sales"}, {"3", "Sam Service"}, {"4", "Dana Disabled"}}));
    choose(page, kJoh, "status", 3);      // "Prospect not interested"
    choose(page, kJoh, "Assigned", 2);    // Sally Sales
    choose(page, kCap, "Assigned", 0);    // Not assigned
    choose(page, kCap, "status", 5);      // no sixth status: refused by the grid
    press(page, "btnapplyprospect");
    EXPECT_EQ(stored("SELECT ACTSTATUS || '/' || COALESCE(USERID, 'null') FROM CMPPROSPECTS WHERE ID = :ID", kJoh), "4/2");
    EXPECT_EQ(stored("SELECT ACTSTATUS || '/' || COALESCE(USERID, 'null') FROM CMPPROSPECTS WHERE ID = :ID", kCap), "1/null")
        << "not assigned is stored as null";

    // A row deleted meanwhile cannot be saved; the others are.
    page.renderCMPProspects();
    fetch(page, "itemgrid");
    choose(page, kJoh, "status", 1);
    choose(page, kGre, "status", 2);
    sysdbaExecute(crmDb, std::string("DELETE FROM CMPPROSPECTS WHERE ID = '") + kGre + "';");
    page.pendingActions().clear();
    press(page, "btnapplyprospect");
    EXPECT_NE(actions(page).find("1 prospect row could not be saved."), std::string::npos) << actions(page);
    EXPECT_EQ(stored("SELECT ACTSTATUS FROM CMPPROSPECTS WHERE ID = :ID", kJoh), "2");
    sysdbaExecute(crmDb, std::string("INSERT INTO CMPPROSPECTS (ID, CMPID, ACTTYPE, ACTCODE, ACTNAME, ACTSTATUS, TASKID) "
                                     "VALUES ('") + kGre + "', '" + kCampaign + "', 1, 'GRE001', 'Greenfield Motors', 2, '" +
                                     kGreTask + "');");
}

TEST_F(CampaignPage, CompleteActivityChecksTheActivityFirst) {
    struct Case {
        const char* setup;   // run before the press, undone by `undo`
        const char* undo;
        const char* message;
    };
    const std::string id = kRunning;
    const Case cases[] = {
        {"UPDATE TASKS SET OPENCLOSED = 1 WHERE NOTEID = 'CA400000-0000-4000-8000-000000000001';",
         "UPDATE TASKS SET OPENCLOSED = 0 WHERE NOTEID = 'CA400000-0000-4000-8000-000000000001';",
         "A Task linked to this campaign activity exists and is currently open."},
        {"UPDATE CMPPROSPECTS SET CMPID = 'ELSEWHERE' WHERE CMPID = 'CA000000-0000-4000-8000-000000000001';",
         "UPDATE CMPPROSPECTS SET CMPID = 'CA000000-0000-4000-8000-000000000001' WHERE CMPID = 'ELSEWHERE';",
         "This activity requires that prospects should exist and none exist."},
        {"UPDATE CMPACTIVITY SET DELMETHOD = 3 WHERE ID = 'CA200000-0000-4000-8000-000000000001';",
         "UPDATE CMPACTIVITY SET DELMETHOD = 2 WHERE ID = 'CA200000-0000-4000-8000-000000000001';",
         "Delivery method is set to email or letter and does not appear to have been completed."},
        {"UPDATE CMPACTIVITY SET OWNER = 1 WHERE ID = 'CA200000-0000-4000-8000-000000000001';",
         "UPDATE CMPACTIVITY SET OWNER = 2 WHERE ID = 'CA200000-0000-4000-8000-000000000001';",
         "This campaign activity is no longer open to you."},
    };
    auto& page = touch(kRunning);
    for (const auto& c : cases) {
        sysdbaExecute(crmDb, c.setup);
        page.pendingActions().clear();
        press(page, "btncompleteactivity");
        EXPECT_NE(actions(page).find(c.message), std::string::npos) << actions(page);
        EXPECT_FALSE(GetActivityComplete(id)) << c.message;
        sysdbaExecute(crmDb, c.undo);
    }
    // A letter that was delivered passes.
    sysdbaExecute(crmDb, "UPDATE CMPACTIVITY SET DELMETHOD = 4, DELDONE = TRUE WHERE ID = 'CA200000-0000-4000-8000-000000000001';");
    page.pendingActions().clear();
    press(page, "btncompleteactivity");
    EXPECT_NE(actions(page).find("Activity has been completed and the next activity started (if applicable)"), std::string::npos);
    EXPECT_NE(actions(page).find("reload"), std::string::npos);
    EXPECT_TRUE(GetActivityComplete(id));
    EXPECT_EQ(stored("SELECT ACTSTARTED FROM CMPACTIVITY WHERE ID = :ID", "CA200000-0000-4000-8000-000000000002"), "1");

    page.pendingActions().clear();
    press(page, "btncompleteactivity");
    EXPECT_NE(actions(page).find(kActivityCompletedElsewhere), std::string::npos);

    // The other tests work on the running activity.
    sysdbaExecute(crmDb, "UPDATE CMPACTIVITY SET ACTCOMPLETE = 0, ACTEND = NULL, DELMETHOD = 2, DELDONE = FALSE "
                         "WHERE ID = 'CA200000-0000-4000-8000-000000000001';"
                         "UPDATE CMPACTIVITY SET ACTSTARTED = 0, ACTSTART = NULL WHERE ID = 'CA200000-0000-4000-8000-000000000002';");
}

TEST_F(CampaignPage, CreateTaskLinksANewCampaignTaskToTheRowAndComesBack) {
    // A row whose linked task is still open gets no second one.
    sysdbaExecute(crmDb, std::string("UPDATE TASKS SET OPENCLOSED = 1 WHERE NOTEID = '") + kGreTask + "';");
    auto& refused = touch(kRunning);
    select(refused, kGre);
    press(refused, "btnCreateTask");
    EXPECT_NE(actions(refused).find("An open task already exists for this prospect."), std::string::npos);
    EXPECT_EQ(session->activePage(), &refused);
    sysdbaExecute(crmDb, std::string("UPDATE TASKS SET OPENCLOSED = 0 WHERE NOTEID = '") + kGreTask + "';");

    // Update Task opens the linked task; a row without one does nothing.
    auto& update = touch(kRunning);
    select(update, kCap);
    press(update, "btnupdatetask");
    EXPECT_EQ(session->activePage(), &update);
    select(update, kGre);
    press(update, "btnupdatetask");
    ASSERT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);
    auto& s = UserSession();
    EXPECT_EQ(s.NoteID, kGreTask);
    EXPECT_EQ(s.tblTasks["SUBJECT"].asString(), "Invitation call: Greenfield Motors");
    EXPECT_EQ(s.CallForm, web::pageClass<Tcrmcmpactivity>());

    // A closed linked task: a new campaign task is made and the row linked to it.
    auto& create = touch(kRunning);
    select(create, kGre);
    press(create, "btnCreateTask");
    ASSERT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);
    const std::string task = s.NoteID;
    EXPECT_NE(task, kGreTask);
    EXPECT_EQ(s.CallForm, web::pageClass<Tcrmcmpactivity>());
    EXPECT_EQ(stored("SELECT TASKID FROM CMPPROSPECTS WHERE ID = :ID", kGre), task);
    EXPECT_EQ(stored("SELECT CMPID FROM TASKS WHERE NOTEID = :ID", task), kGre);
    EXPECT_EQ(stored("SELECT CMPHEADER FROM TASKS WHERE NOTEID = :ID", task), kCampaign);
    EXPECT_EQ(stored("SELECT ACCOUNT || '/' || CONTACTTYPE FROM TASKS WHERE NOTEID = :ID", task), "GRE001/1");

    // The next task started from elsewhere forgets the campaign.
    s.CallForm = {};
    s.AssignNoteID(NewGuidString());
    EXPECT_EQ(stored("SELECT COALESCE(CMPHEADER, '') || COALESCE(CMPID, '') FROM TASKS WHERE NOTEID = :ID", s.NoteID), "");
}

TEST_F(CampaignPage, AButtonWithoutWhatItNeedsSaysSo) {
    const struct {
        const char* button;
        const char* row;   // the prospect row selected first, "" for none
        const char* says;
    } cases[] = {
        {"btncompleteactivity", "", "Please select a campaign activity first."},
        {"btnsalesopp", "", "Please select a campaign activity first."},
        {"btneditopp", "", "Please select a campaign activity first."},
        {"btnCreateTask", "", "Please select a campaign activity first."},
        {"btnupdatetask", "", "Please select a campaign activity first."},
        {"btnrefreshtask", "", "Please select a campaign activity first."},
        {"btnsalesopp", "-", "Please select a prospect first."},
        {"btnupdatetask", kCap, "This prospect has no task yet: use Create Task."},
        {"btneditopp", kCap, "This prospect has no sales opportunity yet: use Create Sales Opportunity."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.row);
        UserSession().CmpActivityID.clear();
        auto& page = *c.row ? touch(kRunning) : open();
        if (*c.row && std::string(c.row) != "-") select(page, c.row);
        else if (*c.row) fetch(page, "itemgrid");
        page.pendingActions().clear();
        press(page, c.button);
        EXPECT_EQ(session->activePage(), &page);
        EXPECT_NE(actions(page).find(c.says), std::string::npos) << actions(page);
    }
}

TEST_F(CampaignPage, TheChosenActivityIsKeptWhileTheUserWorksOnItsTasksAndOpportunities) {
    UserSession().CmpActivityID.clear();
    EXPECT_EQ(open().activityId(), "");
    auto& page = touch(kRunning);
    select(page, kGre);
    press(page, "btnupdatetask");
    ASSERT_NE(dynamic_cast<Tcrmtaskmaint*>(session->activePage()), nullptr);
    press(*session->activePage(), "btnCancel");
    auto* back = dynamic_cast<Tcrmcmpactivity*>(session->activePage());
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, &page);
    EXPECT_EQ(back->activityId(), kRunning);
    EXPECT_EQ(back->campaignId(), kCampaign);
    back->renderCMPProspects();
    EXPECT_FALSE(fetch(*back, "itemgrid").empty()) << "its prospects are shown again";
    // An activity that no longer runs for the user is not chosen again.
    sysdbaExecute(crmDb, std::string("UPDATE CMPACTIVITY SET ACTCOMPLETE = 1 WHERE ID = '") + kRunning + "';");
    EXPECT_EQ(open().activityId(), "");
    EXPECT_EQ(UserSession().CmpActivityID, "");
    sysdbaExecute(crmDb, std::string("UPDATE CMPACTIVITY SET ACTCOMPLETE = 0 WHERE ID = '") + kRunning + "';");
}

TEST_F(CampaignPage, CreateSalesOpportunityMakesOneFromTheCampaignsProductsAndOpensIt) {
    auto& page = touch(kRunning);
    select(page, kCap);
    press(page, "btnsalesopp");
    ASSERT_NE(dynamic_cast<Tcrmsalesoppent*>(session->activePage()), nullptr);
    auto& s = UserSession();
    EXPECT_EQ(s.CallForm, web::pageClass<Tcrmcmpactivity>());
    EXPECT_EQ(stored("SELECT OPPHEADER FROM CMPPROSPECTS WHERE ID = :ID", kCap), s.SalesID);
    EXPECT_EQ(s.tblOppHeader["ACCOUNT"].asString(), "CAP001");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM OPPLINES WHERE PROJECTID = :ID", s.SalesID), "2");

    // The row shows its opportunity now: no second one; Edit Sales Opportunity opens it.
    const std::string first = s.SalesID;
    auto& again = touch(kRunning);
    EXPECT_FALSE(column(fetch(again, "itemgrid"), "reference")[0].empty());
    select(again, kCap);
    press(again, "btnsalesopp");
    EXPECT_EQ(session->activePage(), &again);
    press(again, "btneditopp");
    ASSERT_NE(dynamic_cast<Tcrmsalesoppent*>(session->activePage()), nullptr);
    EXPECT_EQ(s.SalesID, first);
}

}  // namespace

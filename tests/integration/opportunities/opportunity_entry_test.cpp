// The opportunity entry page on a demo opportunity: the line table with its total, the open
// tasks, and Save: status and dates written back, a refused post reported with the input kept
// and no Slack notice, a stored one followed by its notice.
#include "activitypages/crm_sales_opp_ent.h"
#include "library/display_formats.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

namespace {

using testenv::sysdbaExecute;

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

constexpr const char* kOpp = "D2000000-0000-4000-8000-000000000001";   // Cape Coastal, category with notices

class OpportunityEntry : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("opportunity_entry");
        // Notices on, to a hook that takes no connection: every notice sent is logged as failed.
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET SLACKIHOOK = 'https://127.0.0.1:9/hook', SLACKENABLE = TRUE;");
    }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("opportunity-entry-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }

    Tcrmsalesoppent& open() {
        login("admin");
        UserSession().AssignSalesID(kOpp);
        session->moveToPage(web::pageClass<Tcrmsalesoppent>());
        return dynamic_cast<Tcrmsalesoppent&>(*session->activePage());
    }

    template <class C>
    static C& control(web::Page& page, const char* name) {
        return dynamic_cast<C&>(*page.findControl(name));
    }
    // A value of the stored header.
    std::string stored(const std::string& column) {
        data::Query q{UserSession().qorcrm, "SELECT " + column + " AS V FROM OPPHEADER WHERE ID = :ID"};
        return q.param("ID", kOpp).open()["V"].asString();
    }
    int notices() {
        data::Query q{UserSession().qorcrm, "SELECT COUNT(*) AS N FROM SLACKMSG WHERE LINKID = :ID"};
        return q.param("ID", kOpp).open()["N"].asInteger();
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(OpportunityEntry, ShowsTheLinesWithTheirTotalAndTheOpenTasks) {
    auto& page = open();
    const std::string lines = page.unknownTag("OPPLINESLIST").str();
    EXPECT_EQ(page.unknownTag("OPPLINETOTAL").str(), "26618.20");
    EXPECT_TRUE(has(lines, "<tr><td>Item</td><td>CABLE-HDMI</td><td>HDMI cable 2 m</td>"
                           "<td style=\"TEXT-ALIGN: right\">20.00</td><td style=\"TEXT-ALIGN: right\">1618.20</td></tr>"))
        << lines;
    EXPECT_TRUE(has(lines, "<td>Remark</td><td></td><td>Delivery within 5 working days &lt;after order&gt;</td>")) << lines;

    const std::string tasks = page.unknownTag("TASKLIST").str();
    EXPECT_TRUE(has(tasks, "Open Tasks <span class=\"ui-li-count\">1</span></li>\r\n"
                           "<li>Your open tasks for this sales opportunity</li>\r\n<li data-role=\"list-divider\">"))
        << tasks;
    EXPECT_TRUE(has(tasks, "<h2>Present the hardware quotation...</h2>")) << tasks;
    EXPECT_TRUE(has(tasks, "0_D1000000-0000-4000-8000-000000000005")) << tasks;
    data::Query task{UserSession().qorcrm, "SELECT ACTIONDATE FROM TASKS WHERE NOTEID = 'D1000000-0000-4000-8000-000000000005'"};
    task.open();
    EXPECT_TRUE(has(tasks, "Follow up: " + FormatShortDate(task["ACTIONDATE"].value()) + "<br/>")) << tasks;
    EXPECT_TRUE(has(tasks, "Start: 14:00:00<br/>\r\nEnd  : 15:00:00<br/>")) << tasks;
    EXPECT_EQ(control<web::ComboBox>(page, "edtstatus").selectedIndex(), 0);
}

TEST_F(OpportunityEntry, ARefusedSaveIsReportedKeepsTheInputAndSendsNoNotice) {
    auto& page = open();
    const int before = notices();
    const std::string tooLong(61, 'R');   // one character more than the column takes
    control<web::Edit>(page, "edttheirref").setText(tooLong);
    control<web::ComboBox>(page, "edtstatus").setSelectedIndex(1);
    EXPECT_FALSE(page.SaveOpportunity());
    EXPECT_EQ(notices(), before);
    EXPECT_EQ(stored("STATUS"), "1");
    EXPECT_EQ(UserSession().tblOppHeader["THEIRREF"].asString(), tooLong);   // the input is kept
    ASSERT_FALSE(page.pendingActions().list().empty());
    const std::string message = page.pendingActions().list().back().dump();
    EXPECT_TRUE(has(message, "was not saved: the database did not accept the change")) << message;
    EXPECT_FALSE(has(message, "truncation")) << message;   // the database's own text goes to the log

    // Corrected, the same header saves, and the notice goes out (and is logged).
    control<web::Edit>(page, "edttheirref").setText("CC-PO-2232");
    EXPECT_TRUE(page.SaveOpportunity());
    EXPECT_EQ(stored("STATUS"), "2");
    EXPECT_EQ(stored("THEIRREF"), "CC-PO-2232");
    EXPECT_EQ(notices(), before + 1);
}

// Every amount of the page refuses, at its field, what its DOUBLE PRECISION column would not keep
// as typed (more than 15 digits with the cents the inputs step by) and more than 2 decimals; the
// largest amount each takes is stored exactly.
TEST_F(OpportunityEntry, AmountsTheColumnCannotKeepAreRefusedAtTheirFields) {
    auto& page = open();
    const struct {
        const char* control;
        const char* column;
    } amounts[] = {{"edtsales", "SALES"},      {"edtcosts", "COSTS"},     {"edtsaleswon", "SALESWON"},
                   {"edtcostwon", "COSTWON"},  {"edtcurrwon", "CURRWON"}, {"edtcurrcostwon", "CURRCOSTWON"},
                   {"edtCustBudget", "CUSTBUDGET"}};
    std::map<std::string, std::string> before;
    for (const auto& a : amounts) before[a.column] = stored(a.column);
    for (const char* typed : {"100000000000000000000", "100000000000000000000000000000", "1000000000000000.01",
                              "10000000000000", "0.005"}) {
        for (const auto& a : amounts) {
            auto& edit = control<web::Edit>(page, a.control);
            edit.readValue(typed);
            EXPECT_TRUE(edit.inputRefused()) << a.control << " " << typed;
            EXPECT_EQ(edit.shownError(), "Enter a number from 0 to 9999999999999.99 with at most 2 decimals.") << a.control;
        }
        page.SaveOpportunity();
        for (const auto& a : amounts) EXPECT_EQ(stored(a.column), before[a.column]) << a.column << " " << typed;
    }
    for (const auto& a : amounts) control<web::Edit>(page, a.control).readValue("9999999999999.99");
    EXPECT_TRUE(page.SaveOpportunity());
    for (const auto& a : amounts) EXPECT_EQ(stored(a.column), "9999999999999.99") << a.column;
}

TEST_F(OpportunityEntry, ANewOpportunityWithoutATitleIsNotStored) {
    login("admin");
    auto& s = UserSession();
    s.ContactType = 1;
    s.CustomerNo = "CAP001";
    s.ContactCode = "";
    const std::string key = NewGuidString();
    s.AssignSalesID(key);
    session->moveToPage(web::pageClass<Tcrmsalesoppent>());
    auto& page = dynamic_cast<Tcrmsalesoppent&>(*session->activePage());
    const auto rows = [&] {
        data::Query q{s.qorcrm, "SELECT COUNT(*) AS N FROM OPPHEADER WHERE ID = :ID"};
        return q.param("ID", key).open()["N"].asInteger();
    };
    auto& title = control<web::Edit>(page, "edtTitle");
    // Save, and the buttons that lead to pages storing the header with its first line.
    for (const char* button : {"btnsave", "btnaddproduct", "btnremarks", "btnglcode", "btnedtline", "btnDocuments"}) {
        SCOPED_TRACE(button);
        title.readValue("  ");
        control<web::Edit>(page, "edtbriefdetails").readValue("Typed before the title");
        page.findControl(button)->handleEvent("click", "");
        EXPECT_EQ(session->activePage(), &page);
        EXPECT_EQ(title.error(), "Enter a title.");
        EXPECT_EQ(rows(), 0);
        EXPECT_EQ(s.tblOppHeader["BRIEFDETAILS"].asString(), "Typed before the title");   // the input is kept
    }
    title.readValue("Boardroom chairs");
    EXPECT_TRUE(page.SaveOpportunity());
    EXPECT_EQ(title.error(), "");
    EXPECT_EQ(rows(), 1);
}

// A new opportunity of a prospect, opened from the prospect's page while the session still names
// the customer an earlier page left: the heading and the contact card are the prospect's, never
// those of an account of the earlier code (here a prospect the user may not see).
TEST_F(OpportunityEntry, ANewProspectsOpportunityShowsTheProspectNotTheCustomerLeftInTheSession) {
    login("service1");   // ACTVALID hides the prospect OLD001 from service1
    auto& s = UserSession();
    s.CustomerNo = "OLD001";
    s.Prospect = "NOR001";
    s.ContactType = 2;
    s.ContactCode = "";
    s.AssignSalesID(NewGuidString());
    session->moveToPage(web::pageClass<Tcrmsalesoppent>());
    auto& page = dynamic_cast<Tcrmsalesoppent&>(*session->activePage());
    EXPECT_EQ(page.unknownTag("ACCOUNTNAME").str(), "Northern Lights Café");
    const std::string card = control<web::Label>(page, "ContactInfo").renderControl().str();
    EXPECT_TRUE(has(card, "Nomsa Khumalo")) << card;
    EXPECT_FALSE(has(card, "Mike Miller")) << card;
    EXPECT_FALSE(has(card, "Old Mill")) << card;
}

// Notes another user stored while the page showed none are kept by a Save (also the one before a
// print) whose notes boxes come back from the browser as shown.
TEST_F(OpportunityEntry, SaveKeepsNotesAnotherUserStoredWhileThePageShowedNone) {
    const std::string key = "E3000000-0000-4000-8000-000000000031";
    sysdbaExecute(crmDb, "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, TITLE, CURRCODE, "
                         "EXCHRATE, OPPFORM) VALUES ('" + key + "', 'NOTES', 1, 1, 'BRI001', ' ', 'Notes', 0, 1, 1);");
    login("admin");
    UserSession().AssignSalesID(key);
    session->moveToPage(web::pageClass<Tcrmsalesoppent>());
    auto& page = dynamic_cast<Tcrmsalesoppent&>(*session->activePage());
    page.onRender();
    sysdbaExecute(crmDb, "INSERT INTO OPPNOTES (ID, JOBDETAILS, REASON) VALUES ('" + key +
                             "', 'Stored meanwhile', 'Reason stored meanwhile');");
    for (const char* memo : {"edtjobdetails", "edtreason"}) control<web::Memo>(page, memo).readValue("");
    EXPECT_TRUE(page.SaveOpportunity());
    data::Query q{UserSession().qorcrm, "SELECT JOBDETAILS, REASON FROM OPPNOTES WHERE ID = :ID"};
    q.param("ID", key).open();
    EXPECT_EQ(q["JOBDETAILS"].asString(), "Stored meanwhile");
    EXPECT_EQ(q["REASON"].asString(), "Reason stored meanwhile");
    EXPECT_EQ(UserSession().tblOppNotes["JOBDETAILS"].asString(), "Stored meanwhile");   // what the print shows
}

TEST_F(OpportunityEntry, SaveWritesTheDatesThatConvertAndKeepsTheOthers) {
    auto& page = open();
    const std::string nextAction = stored("NEXTACTION"), completed = stored("COMPLETE");
    control<web::Edit>(page, "edtclosed").setText(dateText(2027, 2, 1));
    control<web::Edit>(page, "edtnextaction").setText("");          // cleared: keeps the stored date
    control<web::Edit>(page, "edtcomplete").setText(dateText(2027, 2, 31));  // no such day: keeps it
    control<web::ComboBox>(page, "edtstatus").setSelectedIndex(-1); // no status chosen: 0
    EXPECT_TRUE(page.SaveOpportunity());
    EXPECT_EQ(stored("CLOSED"), "2027-02-01");
    EXPECT_EQ(stored("NEXTACTION"), nextAction);
    EXPECT_EQ(stored("COMPLETE"), completed);
    EXPECT_EQ(stored("STATUS"), "0");
}

}  // namespace

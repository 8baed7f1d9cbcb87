// The opportunity list against the demo databases: which opportunities it lists (in progress,
// by title, the account access rule applied), the mark-up of an entry, and what a touch does.
#include "activitypages/crm_sales_opp.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "library/display_formats.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <filesystem>
#include <regex>

namespace {

using testenv::sysdbaExecute;

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

// Two more opportunities in progress: one of the customer and one of the prospect that ACTVALID
// hides from service1, and one whose shown values are hostile. The first one's value is a half
// that binary rounding would take down.
constexpr const char* kSetup =
    "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, CREATED, TITLE, USERID, SALES) "
    "VALUES ('E0000000-0000-4000-8000-000000000001', '000000101', 1, 1, 'HIG001', ' ', CURRENT_DATE, "
    "'Hidden customer deal', 1, 1.005);\n"
    "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, CREATED, TITLE, USERID, SALES) "
    "VALUES ('E0000000-0000-4000-8000-000000000002', '000000102', 1, 2, 'OLD001', ' ', CURRENT_DATE, "
    "'Hidden prospect deal', 1, 20);\n"
    "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, CREATED, TITLE, USERID, SALES) "
    "VALUES ('E0000000-0000-4000-8000-000000000003', '<i>9</i>', 1, 1, 'JOH001', ' ', CURRENT_DATE, "
    "'<b>\"A\" & B''s</b> deal', 2, 1234.5);\n";

class OpportunityList : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("opportunity_list", kSetup); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("opportunity-list-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 1;");
    }

    Tcrmsalesopp& open(const std::string& user) {
        login(user);
        session->moveToPage(web::pageClass<Tcrmsalesopp>());
        return dynamic_cast<Tcrmsalesopp&>(*session->activePage());
    }

    static std::vector<std::string> keys(const std::string& html) {
        std::vector<std::string> out;
        const std::regex link("SubmitClickConfirm\\(&#39;SALESOPPLIST&#39;,&#39;0_([^&]*)&#39;");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }
    static bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }
};

TEST_F(OpportunityList, ListsTheOpportunitiesInProgressByTitleAsTheAccessRuleAllows) {
    const std::vector<std::string> all = {
        "E0000000-0000-4000-8000-000000000003",   // "<b>..." sorts first
        "D2000000-0000-4000-8000-000000000005",   // Bulk paper offer (campaign)
        "D2000000-0000-4000-8000-000000000003",   // Coffee machine service contract
        "D2000000-0000-4000-8000-000000000001",   // Hardware for the new Cape Coastal branch
        "E0000000-0000-4000-8000-000000000001",   // Hidden customer deal
        "E0000000-0000-4000-8000-000000000002",   // Hidden prospect deal
        "D2000000-0000-4000-8000-000000000002",   // Office furniture for Bright Star <HQ>
    };
    {
        const std::string html = open("admin").RenderSalesList().str();
        EXPECT_EQ(keys(html), all);   // won, lost and other users' opportunities: only status 1 counts
        EXPECT_TRUE(has(html, "Sales Opportunities<span class=\"ui-li-count\">7</span>"));
        logout();
    }
    {
        // ACTVALID hides HIG001 (customer) and OLD001 (prospect) from service1; the count follows.
        const std::string html = open("service1").RenderSalesList().str();
        auto expected = all;
        std::erase_if(expected, [](const std::string& k) { return k.starts_with("E0000000-0000-4000-8000-00000000000") && k.back() != '3'; });
        EXPECT_EQ(keys(html), expected);
        EXPECT_TRUE(has(html, "<span class=\"ui-li-count\">5</span>"));
        logout();
    }
    {
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 3;");   // customers: none; prospects still by ACTVALID
        const std::string html = open("admin").RenderSalesList().str();
        EXPECT_EQ(keys(html), (std::vector<std::string>{"D2000000-0000-4000-8000-000000000003",
                                                        "E0000000-0000-4000-8000-000000000002"}));
    }
}

TEST_F(OpportunityList, AnEntryShowsItsValuesEscaped) {
    const std::string html = open("admin").RenderSalesList().str();
    const std::string expected =
        "<li>\r\n"
        "<a href=\"\" onclick=\"return SubmitClickConfirm(&#39;SALESOPPLIST&#39;,&#39;0_E0000000-0000-4000-8000-000000000003&#39;, "
        "true, &#39;&#39;);\" data-transition=\"slidefade\">\r\n"
        "<h2>&lt;b&gt;&quot;A&quot; &amp; B&#39;s...</h2>\r\n"
        "Reference: &lt;i&gt;9&lt;/i&gt;<br/>\r\n"
        "Account: JOH001<br/>\r\n"
        "Name: Johnson &amp; Sons &lt;Pty&gt; Ltd<br/>\r\n"
        "Campaign: <br/>\r\n"
        "<p class=\"ui-li-aside\">\r\n"
        "<strong>";
    EXPECT_TRUE(has(html, expected)) << html;
    // Values as every classic page writes them: the server's decimal separator, halves up.
    const std::string sep(1, ServerDecimalSeparator());
    EXPECT_TRUE(has(html, "<strong>1234" + sep + "50</strong>\r\n</p>")) << html;
    EXPECT_TRUE(has(html, "<strong>1" + sep + "01</strong>\r\n</p>")) << html;
    // Titles are cut to 12 characters, followed by "...".
    EXPECT_TRUE(has(html, "<h2>Hardware for...</h2>")) << html;
}

TEST_F(OpportunityList, ATouchMakesTheOpportunityCurrentAndOpensTheEntryPage) {
    auto& page = open("admin");
    page.RenderSalesList();
    page.findControl("salesopplist")->handleEvent("click", "0_D2000000-0000-4000-8000-000000000002");
    EXPECT_EQ(UserSession().SalesID, "D2000000-0000-4000-8000-000000000002");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<Tcrmsalesoppent>());
}

}  // namespace

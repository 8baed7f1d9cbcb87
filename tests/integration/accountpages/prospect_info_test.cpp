// The prospect information page against the demo prospects: labels, contact card, details, tags,
// further contacts, and the buttons that open a task or an opportunity for the prospect.
#include "accountpages/prospect_info_page.h"
#include "corepages/page_navigation.h"
#include "library/accounting_lookups.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace {

using testenv::sysdbaExecute;

// An empty page used as the login page and later registered as "Tcrmtaskmaint", so a test can tell
// from the active page's class that the task page was opened.
struct StandIn : web::Page {
    explicit StandIn(web::PageContext& ctx) : Page(ctx) {}
};
// A second empty page, registered as "Tcrmsalesoppent" and used as a CallForm value, so the
// opportunity button's target and the overwrite of CallForm can be told apart from StandIn.
struct OtherPage : web::Page {
    explicit OtherPage(web::PageContext& ctx) : Page(ctx) {}
};

class ProspectInfo : public testenv::CrmSessionTest {
protected:
    // The values are chosen for the checks below: ' second ' in USERDEFINED2 is expected back
    // trimmed as "second", BLOCKED TRUE as a bold "Yes", and PASCATEGORY 2 as the description of
    // category 2. The tag row points at contact code '002  ' with its blanks, so it belongs to
    // that contact and not to the prospect.
    static void SetUpTestSuite() {
        // A prospect without a main contact whose one contact code ends in blanks, and a tag on it.
        CreateDatabases("prospect_info",
                        "INSERT INTO PROSPECTS (CODE, NAME, ADDRESS1, USERDEFINED2, BLOCKED, PASCATEGORY) VALUES "
                        "('NOM001', 'No Main & Co', 'PO Box 1', ' second ', TRUE, 2);\n"
                        "INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, EMAIL, NAME, ADDRESS1) VALUES "
                        "('NOM001', '002  ', 'Ann <Lee>', '011 1', 'ann@x.test', 'Branch', 'Road 2');\n"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES "
                        "('5A6E0000-0000-4000-8000-000000000001', 2, 'NOM001', '002  ');\n");
    }

    // Each test builds its own application and session. The cache directory carries the process id
    // so that test processes running at once do not share it. The user session is attached and the
    // scope opened before login, so login and UserSession() act on this session.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("prospect-info-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<StandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
    }

    // The prospect code is put into the user session before moving, because the page is told which
    // prospect to show only through that state. The cast throws std::bad_cast if the move left a
    // different page active.
    Tcrmprospectinfo& open(const std::string& code) {
        UserSession().Prospect = code;
        session->moveToPage(web::pageClass<Tcrmprospectinfo>());
        return dynamic_cast<Tcrmprospectinfo&>(*session->activePage());
    }
    static std::string label(web::Page& p, const char* name) {
        return dynamic_cast<web::Label&>(*p.findControl(name)).text();
    }
    static bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }
    // The newest queued page action as JSON text, or an empty string when none is queued, so a
    // test can search it for a notice.
    static std::string lastAction(web::Page& p) {
        return p.pendingActions().list().empty() ? std::string() : p.pendingActions().list().back().dump();
    }
};

TEST_F(ProspectInfo, LabelsAndTheMainContactCard) {
    auto& page = open("NOR001");
    EXPECT_EQ(label(page, "lblname"), "Northern Lights Café (NOR001)");
    // Six address lines joined by CRLF: three values, then three empty lines for the unused
    // fields.
    EXPECT_EQ(label(page, "lblpostaddress"), "PO Box 118\r\nPolokwane\r\n0700\r\n\r\n\r\n");
    EXPECT_EQ(label(page, "lbldeladdress"), "18 Market Street\r\nPolokwane\r\n0699\r\n\r\n\r\n");
    // The card's rendered HTML; an empty fax number still yields an empty tel link.
    const std::string card = page.findControl("lblcontact")->render().str();
    EXPECT_TRUE(has(card, "Contact: Nomsa Khumalo<br/>Phone: <a href=\"tel:015 291 0001\">015 291 0001</a><br/>"
                          "Fax: <a href=\"tel:\"></a><br/>Cell: <a href=\"tel:082 555 0101\">082 555 0101</a><br/>"
                          "Email: <a href=\"mailto:nomsa@northern-lights.test\">nomsa@northern-lights.test</a>"))
        << card;
    EXPECT_TRUE(UserSession().TaskEmail.empty());   // the card leaves the e-mail hand-over alone

    // Account data is escaped wherever it is shown.
    auto& hostile = open("SCR001");
    EXPECT_FALSE(has(hostile.findControl("lblname")->render().str(), "<script>"));
    EXPECT_FALSE(has(hostile.findControl("lblcontact")->render().str(), "<img"));
    EXPECT_FALSE(has(hostile.unknownTag("PROSPECTINFO").str(), "<i>"));
}

TEST_F(ProspectInfo, TagsDetailsAndFurtherContacts) {
    auto& page = open("NOR001");
    // The tag's own markup comes out escaped, and the button carries a trailing CRLF.
    EXPECT_EQ(page.unknownTag("PROSPECTTAG").str(),
              "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">&lt;b&gt;Hot&lt;/b&gt; lead</a>\r\n");
    const std::string contacts = page.unknownTag("PROSPECTCONTACT").str();
    EXPECT_TRUE(has(contacts, "<tr><td>001</td><td>Piet van Wyk</td>"
                              "<td><a href=\"tel:015 291 0002\">015 291 0002</a></td>"
                              "<td><a href=\"tel:083 555 0102\">083 555 0102</a></td>"
                              "<td><a href=\"mailto:piet@northern-lights.test\">piet@northern-lights.test</a></td>"
                              "<td></td><td>Northern Lights Café<br/>18 Market Street<br/>Polokwane<br/>0699<br/><br/><br/></td>"))
        << contacts;
    // A contact's "New Task" link posts to CONTACTLIST with "0_" followed by the contact code.
    // Below it, a row spanning eight columns holds that contact's tags.
    EXPECT_TRUE(has(contacts, "SubmitClickConfirm(&#39;CONTACTLIST&#39;,&#39;0_001&#39;, true, &#39;&#39;);\">New Task</a>"
                              "</td></tr>\r\n<tr><td colspan=\"8\">"
                              "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Newsletter</a>\r\n</td></tr>\r\n"))
        << contacts;
    EXPECT_EQ(contacts.find("Nomsa"), std::string::npos);   // the main contact is not listed

    // PROSPECTINFO is a two-column grid. It opens with a Details header, then Blocked and
    // Category, then the five user-defined fields, whose titles are escaped as well.
    const std::string info = page.unknownTag("PROSPECTINFO").str();
    const auto row = [](const std::string& title, const std::string& value) {
        return "<div class=\"ui-block-a\"><div class=\"ui-bar ui-bar-a\" style=\"text-align:left\">" + title +
               "</div></div>\r\n<div class=\"ui-block-b\"><div class=\"ui-bar ui-bar-c\" style=\"text-align:left\">" +
               value + "</div></div>\r\n";
    };
    std::string expected = "<div class=\"ui-grid-a\">\r\n" + row("Details", "&nbsp;") + row("Blocked", "No") +
                           row("Category", GetCustomerCategoryDesc(0));
    const char* values[] = {"Hospitality", "12 staff", "", "", ""};
    for (int n = 1; n <= 5; ++n) expected += row(web::Html(GetCustomerUserTitle(n)).str(), values[n - 1]);
    EXPECT_EQ(info, expected + "</div><!-- /grid-a -->\r\n");
}

TEST_F(ProspectInfo, AProspectWithoutAMainContact) {
    auto& page = open("NOM001");
    // PROSPECTS.NAME holds 'No Main & Co', yet with no main contact the label shows only "
    // (NOM001)".
    EXPECT_EQ(label(page, "lblname"), " (NOM001)");
    EXPECT_EQ(label(page, "lblpostaddress"), "\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(label(page, "lblcontact"), "");
    const std::string info = page.unknownTag("PROSPECTINFO").str();
    // With BLOCKED TRUE the value is shown in bold.
    EXPECT_TRUE(has(info, "<strong>Yes</strong>"));
    EXPECT_TRUE(has(info, ">" + web::Html(GetCustomerCategoryDesc(2)).str() + "</div>"));
    EXPECT_TRUE(has(info, ">second</div>"));
    const std::string contacts = page.unknownTag("PROSPECTCONTACT").str();
    EXPECT_TRUE(has(contacts, "<td>002</td><td>Ann &lt;Lee&gt;</td>")) << contacts;
    EXPECT_TRUE(has(contacts, "&#39;0_002  &#39;")) << contacts;   // the code as stored
    // The tag seeded for contact '002  ' shows under that contact, and PROSPECTTAG stays empty
    // because the tag is not on the prospect.
    EXPECT_TRUE(has(contacts, ">Key account</a>")) << contacts;
    EXPECT_EQ(page.unknownTag("PROSPECTTAG").str(), "");

    // An unknown code raises no error: the name is empty, no contacts are listed, and Blocked
    // reads No.
    auto& none = open("NO-SUCH");
    EXPECT_EQ(label(none, "lblname"), " (NO-SUCH)");
    EXPECT_EQ(none.unknownTag("PROSPECTCONTACT").str(), "");
    EXPECT_TRUE(has(none.unknownTag("PROSPECTINFO").str(), ">No</div>"));
}

TEST_F(ProspectInfo, NewTaskAndOpportunityStartFromThisPageWithoutStaleValues) {
    auto& s = UserSession();
    auto& page = open("NOR001");
    // The contact list is rendered first, as the browser would have it, because a contact click is
    // only acted on for codes this rendering listed.
    page.unknownTag("PROSPECTCONTACT");

    // The task page is not installed: the notice, and nothing is started.
    s.ContactCode = "stale";
    page.findControl("btnnewtask")->handleEvent("click", "");
    EXPECT_TRUE(has(lastAction(page), kNotAvailableYet));
    EXPECT_EQ(s.NoteID, "");
    EXPECT_EQ(s.ContactCode, "stale");

    // With both pages registered, the task button sets ContactType 2, clears ContactCode, points
    // CallForm back at this page, sets a new NoteID and opens "Tcrmtaskmaint".
    app->pages().add("Tcrmtaskmaint", web::pageClass<StandIn>());
    app->pages().add("Tcrmsalesoppent", web::pageClass<OtherPage>());
    s.CallForm = web::pageClass<OtherPage>();
    page.findControl("btnnewtask")->handleEvent("click", "");
    EXPECT_EQ(s.ContactType, 2);
    EXPECT_EQ(s.ContactCode, "");
    EXPECT_EQ(s.CallForm, web::pageClass<Tcrmprospectinfo>());
    EXPECT_FALSE(s.NoteID.empty());
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<StandIn>());

    // A contact's "New Task": only a contact code the page listed.
    auto& again = open("NOR001");
    again.unknownTag("PROSPECTCONTACT");
    const std::string before = s.NoteID;
    // Code 999 was never listed for NOR001, so the click starts nothing and NoteID stays the same.
    again.findControl("ContactList")->handleEvent("click", "0_999");
    EXPECT_EQ(s.NoteID, before);
    again.findControl("ContactList")->handleEvent("click", "0_001");
    EXPECT_EQ(s.ContactCode, "001");
    EXPECT_NE(s.NoteID, before);

    // "New Sales opportunity" keeps a contact of this prospect, not one left over from elsewhere.
    auto& opp = open("NOR001");
    // "001" is a contact of NOR001, so the opportunity keeps it, and the new SalesID has 36
    // characters.
    s.ContactCode = "001";
    s.CallForm = web::pageClass<StandIn>();
    opp.findControl("btnsalesopp")->handleEvent("click", "");
    EXPECT_EQ(s.ContactType, 2);
    EXPECT_EQ(s.ContactCode, "001");
    EXPECT_EQ(s.SalesID.size(), 36u) << s.SalesID;
    auto& other = open("NOR001");
    // "777" is not a contact of NOR001, so it is cleared, and navigation ends on the page
    // registered as "Tcrmsalesoppent".
    s.ContactCode = "777";
    other.findControl("btnsalesopp")->handleEvent("click", "");
    EXPECT_EQ(s.ContactCode, "");
    EXPECT_EQ(s.CallForm, web::pageClass<Tcrmprospectinfo>());
    EXPECT_FALSE(s.SalesID.empty());
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<OtherPage>());
}

}  // namespace

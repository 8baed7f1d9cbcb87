// Creating and editing prospects through the new prospect and prospect edit pages: a new prospect
// with its main contact and a second contact, Cancel right after Create, a save that fails, and an
// existing code typed on the new prospect page.
#include "accountpages/prospect_edit_page.h"
#include "accountpages/prospect_info_page.h"
#include "accountpages/prospect_new_page.h"
#include "platform/data/query.h"
#include "corepages/classic_page.h"
#include "platform/web/pages/session.h"
#include "session/session_state.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <filesystem>

namespace {

using testenv::sysdbaExecute;

struct StandIn : web::Page {
    explicit StandIn(web::PageContext& ctx) : Page(ctx) {}
};

class ProspectEdit : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() { CreateDatabases("prospect_edit"); }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("prospect-edit-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<StandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
    }

    web::Page& active() { return *session->activePage(); }
    void type(const char* control, const std::string& text) {
        dynamic_cast<web::Edit&>(*active().findControl(control)).setText(text);
    }
    std::string shown(const char* control) { return dynamic_cast<web::Edit&>(*active().findControl(control)).text(); }
    void click(const char* control) { active().findControl(control)->handleEvent("click", ""); }

    // New prospect page: name and code typed, then "Create Prospect".
    Tcrmprospectedit& create(const std::string& name, const std::string& code) {
        session->moveToPage(web::pageClass<Tcrmprospectnew>());
        type("edtprospectname", name);
        type("edtcode", code);
        click("btncreateprospect");
        return dynamic_cast<Tcrmprospectedit&>(active());
    }

    // Rows of the CRM database, read afresh: "CODE|CONTACTCODE|CONTACT" of the prospect's contacts.
    static std::vector<std::string> contacts(const std::string& code) {
        auto& s = UserSession();
        OpenCRMConnection();
        data::Query q{s.qorcrm, "SELECT CODE, CONTACTCODE, CONTACT FROM PROSPECTCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE", s.TransDefault};
        std::vector<std::string> out;
        for (q.param("CODE", code).open(); !q.eof(); q.next())
            out.push_back(q["CODE"].asString() + "|" + q["CONTACTCODE"].asString() + "|" + q["CONTACT"].asString());
        return out;
    }
    static std::string prospectName(const std::string& code) {
        auto& s = UserSession();
        OpenCRMConnection();
        data::Query q{s.qorcrm, "SELECT NAME FROM PROSPECTS WHERE CODE = :CODE", s.TransDefault};
        q.param("CODE", code).open();
        return q.eof() ? "<none>" : q["NAME"].asString();
    }
};

TEST_F(ProspectEdit, NameProposesACodeThatReplacesTheTypedOne) {
    session->moveToPage(web::pageClass<Tcrmprospectnew>());
    type("edtcode", "XYZ");
    type("edtprospectname", "Tumelo Printers");
    active().findControl("edtprospectname")->handleEvent("exit", "");
    EXPECT_EQ(shown("edtcode"), "TUM001");
    // A blank code does nothing.
    type("edtcode", "  ");
    click("btncreateprospect");
    EXPECT_EQ(active().pageClass(), web::pageClass<Tcrmprospectnew>());
}

TEST_F(ProspectEdit, ANewProspectWithTwoContactsIsStoredOnSave) {
    auto& page = create("Two Contacts Ltd", "tco001");
    EXPECT_EQ(shown("iwcode"), "TCO001");
    EXPECT_EQ(shown("edtname"), "Two Contacts Ltd");
    ASSERT_EQ(page.contactRows().size(), 1u);   // the main contact, pending with the prospect
    EXPECT_EQ(prospectName("TCO001"), "<none>");
    EXPECT_TRUE(contacts("TCO001").empty());

    type("edtaddress1", "1 First Street");
    type("edtContact", "Main Person");
    type("edttelephone", "011 555 0001");
    click("btnsave");
    EXPECT_EQ(prospectName("TCO001"), "Two Contacts Ltd");
    EXPECT_EQ(contacts("TCO001"), std::vector<std::string>{"TCO001||Main Person"});

    click("btnnewcontact");
    EXPECT_EQ(shown("edtcontactcode"), "001");
    type("edtContact", "Second Person");
    click("btnsave");
    EXPECT_EQ(contacts("TCO001"), (std::vector<std::string>{"TCO001||Main Person", "TCO001|001|Second Person"}));
    ASSERT_EQ(page.contactRows().size(), 2u);

    // Editing the stored prospect: name and the main contact, chosen from the list.
    type("edtname", "Two Contacts (Pty) Ltd");
    click("btnsave");
    EXPECT_EQ(prospectName("TCO001"), "Two Contacts (Pty) Ltd");
    page.findControl("contactlist")->render();   // the list as the browser gets it, with its links
    page.findControl("contactlinks")->handleEvent("click", "0_");
    EXPECT_EQ(shown("edtContact"), "Main Person");
    type("edtContact", "Main Person Renamed");
    click("btnsave");
    EXPECT_EQ(contacts("TCO001"), (std::vector<std::string>{"TCO001||Main Person Renamed", "TCO001|001|Second Person"}));
}

TEST_F(ProspectEdit, CancelRightAfterCreateLeavesNothingBehind) {
    create("Cancelled Co", "CAN001");
    type("edtContact", "Nobody");
    click("btncancel");
    EXPECT_EQ(prospectName("CAN001"), "<none>");
    EXPECT_TRUE(contacts("CAN001").empty());
    // Leaving for a new prospect afterwards stores nothing either.
    click("btnnew");
    EXPECT_EQ(active().pageClass(), web::pageClass<Tcrmprospectnew>());
    EXPECT_TRUE(contacts("CAN001").empty());
}

TEST_F(ProspectEdit, AFailingSaveIsReportedAndKeepsTheInput) {
    create("Raced Ltd", "RAC001");
    type("edtContact", "Kept Contact");
    // Another user stores the same code meanwhile.
    sysdbaExecute(crmDb, "INSERT INTO PROSPECTS (CODE, NAME) VALUES ('RAC001', 'The other one');");
    EXPECT_THROW(click("btnsave"), web::UserError);
    EXPECT_EQ(shown("edtname"), "Raced Ltd");
    EXPECT_EQ(shown("edtContact"), "Kept Contact");
    EXPECT_EQ(prospectName("RAC001"), "The other one");
    EXPECT_TRUE(contacts("RAC001").empty());   // the contact went back with the prospect
    click("btncancel");

    // An edit of a stored prospect that the database refuses: reported, the input stays.
    UserSession().Prospect = "NOR001";
    session->moveToPage(web::pageClass<Tcrmprospectinfo>());
    click("btnedit");
    ASSERT_EQ(active().pageClass(), web::pageClass<Tcrmprospectedit>());
    type("edttelephone", std::string(40, '1'));   // longer than the column
    EXPECT_THROW(click("btnsave"), web::UserError);
    EXPECT_EQ(shown("edttelephone"), std::string(40, '1'));
    click("btncancel");
    EXPECT_EQ(shown("edttelephone"), "015 291 0001");
}

// A save while the CRM database cannot be reached says that alone (not "check the values"), keeps
// the input, and the next save once the database is back stores it.
TEST_F(ProspectEdit, ASaveDuringAnOutageSaysTheOutageAloneAndTheNextSaveStoresIt) {
    create("Outage Ltd", "OUT001");
    click("btnsave");
    ASSERT_EQ(prospectName("OUT001"), "Outage Ltd");
    type("edtname", "Renamed while the database was away");
    const auto settings = cutOffDatabase();
    try {
        click("btnsave");
        ADD_FAILURE() << "no failure during the outage";
    } catch (const web::UserError& e) {
        EXPECT_STREQ(e.what(), kNothingSavedText);
    }
    restoreDatabase(settings);
    EXPECT_EQ(shown("edtname"), "Renamed while the database was away");
    click("btnsave");
    EXPECT_EQ(prospectName("OUT001"), "Renamed while the database was away");
}

TEST_F(ProspectEdit, ContactsLeftUnderTheCodeOfANewProspectAreItsOwnAndEditsOfThemAreStored) {
    // A prospect that was never stored left its main contact behind.
    sysdbaExecute(crmDb, "INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('ORP001', '', 'Left Behind');");
    auto& page = create("Orphans Ltd", "ORP001");
    ASSERT_EQ(page.contactRows().size(), 1u);
    EXPECT_EQ(page.contactRows()[0].contact, "Left Behind");
    EXPECT_EQ(shown("edtContact"), "Left Behind");
    type("edtContact", "Found Again");
    click("btnsave");
    EXPECT_EQ(prospectName("ORP001"), "Orphans Ltd");
    EXPECT_EQ(contacts("ORP001"), std::vector<std::string>{"ORP001||Found Again"});
}

TEST_F(ProspectEdit, CreateNewContactLeavesTheProspectsEditsPending) {
    create("Pending Edits Ltd", "PEN001");
    click("btnsave");
    type("edtname", "Typed, not saved");
    click("btnnewcontact");
    EXPECT_EQ(shown("edtcontactcode"), "001");
    EXPECT_EQ(prospectName("PEN001"), "Pending Edits Ltd");
    EXPECT_EQ(shown("edtname"), "Typed, not saved");
    click("btncancel");
    EXPECT_EQ(shown("edtname"), "Pending Edits Ltd");
    EXPECT_EQ(contacts("PEN001"), (std::vector<std::string>{"PEN001||", "PEN001|001|"}));
}

TEST_F(ProspectEdit, AnExistingCodeOpensThatProspectUnlessItIsHidden) {
    auto& page = create("Ignored Name", "nor001");
    EXPECT_EQ(shown("edtname"), "Northern Lights Café");
    EXPECT_EQ(page.contactRows().size(), 2u);

    logout();
  login("service1");   // OLD001 is hidden from service1
    session->moveToPage(web::pageClass<Tcrmprospectnew>());
    type("edtcode", "OLD001");
    EXPECT_THROW(click("btncreateprospect"), web::UserError);
    EXPECT_EQ(active().pageClass(), web::pageClass<Tcrmprospectnew>());
}

}  // namespace

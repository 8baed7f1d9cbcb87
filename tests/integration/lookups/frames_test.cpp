// The desktop frames and common tags rendered in a test page, and the frames' navigation.
#include "corepages/common_tags.h"
#include "corepages/desktop_page.h"
#include "corepages/main_menu.h"
#include "lookups_fixture.h"

#include <nlohmann/json.hpp>

using namespace lookups_test;

namespace {

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "lookups-frames-test";

// A desktop page on the desktop page base, with one tag of its own.
struct DesktopTestPage : DesktopPage {
    explicit DesktopTestPage(web::PageContext& ctx) : DesktopPage(ctx, "desktop-test.html", "frmpdf") {
        useFooter(lblfooter);
    }
    web::Label lblfooter{this, "lblfooter"};
    int renders = 0;
    void IWAppFormRender() override { ++renders; }
    web::Html tolvtemplatesUnknownTag(const std::string& tag) override {
        return tag == "OWNTAG" ? web::Html("own <tag>") : web::Html();
    }
};

struct OtherPage : web::Page {
    explicit OtherPage(web::PageContext& ctx) : Page(ctx) {}
};

class DesktopFrames : public LookupsTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("lookups_frames",
                        "UPDATE USERDETAILS SET FULLNAME = 'Alex <Admin>' WHERE USERID = 1;\n"
                        "UPDATE OR INSERT INTO SYSPARAM (ID, REPORTDSN, PVSWUSER, PVSWPWD, PVSWSERVER, PASTELCOMPANY, "
                        "REPORTPATH) VALUES (3, 'DRIVER=SQLite3;Database=/nonexistent/folder/none.db', '', '', '', '', '') "
                        "MATCHING (ID);");
        accountingExecute("UPDATE LedgerParameters SET CoName = '<b>Evil</b> & Co'");
        std::filesystem::create_directories(kDir / "wwwroot" / "companyimg");
        std::ofstream(kDir / "desktop-test.html")
            << "<body>{%frmtop%}{%frmside%}{%frmpdf%}"
               "<p>{%companyname%}|{%USERNAME%}|{%Branding%}|{%IPADDRESS%}|{%NOSUCHTAG%}|{%owntag%}</p>{%lblfooter%}</body>";
        std::ofstream(kDir / "wwwroot" / "companyimg" / "user1.png") << "png";
        ServerController().ContentPath = (kDir / "wwwroot").string() + "/";
    }

    DesktopTestPage& open(const std::string& user) {
        login(user);
        UserSession().IPAddress = "10.0.0.5";
        session->moveToPage(web::pageClass<DesktopTestPage>());
        return dynamic_cast<DesktopTestPage&>(*session->activePage());
    }

    std::string render(DesktopTestPage& page) {
        page.onRender();
        return page.renderBody().str();
    }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = kDir;
        st.cacheRoot = kDir / "cache";
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<OtherPage>();
        app->pages().add<Ttolvmain>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
    }
};

bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

TEST_F(DesktopFrames, HeaderTagsAndFooterAreEscapedAndShowTheUsersPicture) {
    auto& page = open("admin");
    const std::string html = render(page);
    EXPECT_TRUE(has(html, "<h2>&lt;b&gt;Evil&lt;/b&gt; &amp; Co</h2>")) << html;
    EXPECT_TRUE(has(html, "Welcome: Alex &lt;Admin&gt;"));
    EXPECT_TRUE(has(html, "src=\"/companyimg/user1.png\""));
    EXPECT_TRUE(has(html, "src=\"/files/images/headerlogo.png\""));
    EXPECT_TRUE(has(html, ">Logout</button>"));
    EXPECT_TRUE(has(html, ">Exit</button>"));
    EXPECT_TRUE(has(html, "<p>&lt;b&gt;Evil&lt;/b&gt; &amp; Co|Alex &lt;Admin&gt;|Qor &amp; &lt;Co&gt;|10.0.0.5||own &lt;tag&gt;</p>"));
    EXPECT_TRUE(has(html, ">Qor &amp; &lt;Co&gt;/IP:10.0.0.5</span>"));
    EXPECT_FALSE(has(html, "<b>Evil"));
}

TEST_F(DesktopFrames, UserWithoutPictureAndUnreadableCompanyStillRender) {
    auto& page = open("service1");   // no user3.png; the accounting database cannot be opened
    const std::string html = render(page);
    EXPECT_TRUE(has(html, "src=\"/companyimg/nouser.png\""));
    EXPECT_TRUE(has(html, "<h2></h2>"));
    EXPECT_TRUE(has(html, "Welcome: "));
}

TEST_F(DesktopFrames, SideMenuAndPdfDialogRender) {
    auto& page = open("admin");
    const std::string html = render(page);
    for (const char* item : {">Home</button>", ">Customers</button>", ">goMobile</button>"}) EXPECT_TRUE(has(html, item));
    EXPECT_TRUE(has(html, "data-title=\"PDF Documents\""));
    EXPECT_TRUE(has(html, "data-modal=\"1\" data-open=\"0\""));
    EXPECT_TRUE(has(html, "data-width=\"1116\" data-height=\"730\""));
    EXPECT_TRUE(has(html, "<iframe"));

    page.pdfFrame().pdfview.setUrl("/_s/x/dl/abc?\"><script>");
    page.pdfFrame().dlgpdf.open();
    const std::string shown = render(page);
    EXPECT_TRUE(has(shown, "data-open=\"1\""));
    EXPECT_TRUE(has(shown, "src=\"/_s/x/dl/abc?&quot;&gt;&lt;script&gt;\""));
}

TEST_F(DesktopFrames, SideMenuMovesToRegisteredPagesAndNotifiesForMissingOnes) {
    auto& page = open("admin");
    page.frmside.btnhome.handleEvent("click", "");
    EXPECT_EQ(session->activePage(), &page);
    const auto& actions = page.pendingActions().list();
    ASSERT_FALSE(actions.empty());
    EXPECT_NE(actions.back().dump().find(kNotAvailableYet), std::string::npos);

    page.frmside.GoToPage(5);   // no such code: nothing happens
    EXPECT_EQ(session->activePage(), &page);

    app->pages().add("TqorCustomer", web::pageClass<OtherPage>());
    page.frmside.btncustomer.handleEvent("click", "");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<OtherPage>());

    session->moveToPage(web::pageClass<DesktopTestPage>());
    dynamic_cast<DesktopTestPage&>(*session->activePage()).frmside.gotoMobile1.handleEvent("click", "");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<Ttolvmain>());
}

TEST_F(DesktopFrames, PageBaseSendsASessionThatIsNotLoggedInToTheLoginPage) {
    auto& page = open("admin");
    render(page);
    EXPECT_EQ(page.renders, 1);
    UserSession().ResetUsers();
    page.onRender();
    EXPECT_EQ(page.renders, 1);
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<OtherPage>());
}

TEST_F(DesktopFrames, HeaderLogoutAndExitEndTheLogin) {
    auto& page = open("admin");
    page.frmtop.btnlogout.handleEvent("click", "");
    EXPECT_FALSE(UserSession().Loggedin);
    EXPECT_TRUE(UserSession().UserID.empty());
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<OtherPage>());

    auto& again = open("admin");
    again.frmtop.btnexit.handleEvent("click", "");
    EXPECT_FALSE(UserSession().Loggedin);
    EXPECT_TRUE(session->terminating());
}

TEST_F(DesktopFrames, MainMenuLeadsToRegisteredPagesAndGuardsTheLogin) {
    login("admin");
    session->moveToPage(web::pageClass<Ttolvmain>());
    web::Page* menu = session->activePage();
    auto click = [&](const char* button) { menu->findControl(button)->handleEvent("click", ""); };

    click("btncustomers");  // not installed: a notice, the menu stays
    EXPECT_EQ(session->activePage(), menu);
    ASSERT_FALSE(menu->pendingActions().list().empty());
    EXPECT_NE(menu->pendingActions().list().back().dump().find(kNotAvailableYet), std::string::npos);

    app->pages().add("TcrmCustomers", web::pageClass<OtherPage>());
    click("btncustomers");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<OtherPage>());

    session->moveToPage(web::pageClass<Ttolvmain>());
    menu = session->activePage();
    click("btnlogout");  // the standard Logout button: the login page, logged out
    EXPECT_FALSE(UserSession().Loggedin);
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<OtherPage>());

    session->moveToPage(web::pageClass<Ttolvmain>());  // a session not logged in
    session->activePage()->onRender();
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<OtherPage>());
}

}  // namespace

// The four account and item list pages against the demo databases: what a search finds, the
// access rule, the mark-up of an entry, and what a touch on an entry does.
#include "accountpages/customer_list_page.h"
#include "accountpages/inventory_list_page.h"
#include "accountpages/prospect_list_page.h"
#include "accountpages/supplier_list_page.h"
#include "corepages/page_navigation.h"
#include "library/account_access.h"
#include "library/accounting_lookups.h"
#include "platform/web/controls/list_pager.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

namespace {

using testenv::sysdbaExecute;

// An empty page that tests register under the information pages' names, so that a touch on an
// entry has a page to open.
struct InfoPage : web::Page {
    explicit InfoPage(web::PageContext& ctx) : Page(ctx) {}
};
// Set as the login page in SetUp; ButtonsAndTheLoginGuard expects it after logout.
struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

// The accounting rows in SetUpTestSuite are added once for the suite, on top of the demo
// databases. SetUp gives each test a new application and session, and open() logs in the user that
// case needs.
class ListPages : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("account_lists");
        // A customer whose every shown value is hostile, and whose code ends in a blank.
        accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc) VALUES "
                          "('X''<&1 ', '<b>\"Tom\" & Jerry''s</b> Wide World')");
        // Every shown field holds quotes, angle brackets, ampersands or padding blanks, so the
        // mark-up test can check each one's escaping and trimming.
        accountingExecute("INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode, Contact, Telephone, Cell, Email) "
                          "VALUES ('X''<&1 ', '', '<i>Al</i>', ' 011 \"1\" ', '<082>', 'a&b@x.test')");
        // Names for the wildcard cases: "%" and "_" must only match themselves.
        accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc) VALUES ('PCT001', 'Save 100% Store')");
        // Each listed customer needs a delivery address with an empty CustDelivCode, as NOA001
        // below shows by lacking one.
        accountingExecute("INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode) VALUES ('PCT001', '')");
        accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc) VALUES ('UND001', 'Under_Score Ltd')");
        accountingExecute("INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode) VALUES ('UND001', '')");
        // No account-level delivery address: never listed.
        accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc) VALUES ('NOA001', 'Nowhere Address')");
        accountingExecute("INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode) VALUES ('NOA001', '001')");
    }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("account-lists-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        // Tests change CUSTACCESS in the CRM database and do not restore it, so each test starts
        // again from mode 0, which lists every account.
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 0;");
    }

    // Logs in as the user and then moves to page P, so each call also starts a new login.
    template <class P>
    P& open(const std::string& user) {
        login(user);
        session->moveToPage(web::pageClass<P>());
        return dynamic_cast<P&>(*session->activePage());
    }

    // Types the text, presses "Search" and renders the list tag.
    static std::string search(web::Page& page, const std::string& edit, const std::string& tag, const std::string& text) {
        dynamic_cast<web::Edit&>(*page.findControl(edit)).setText(text);
        page.findControl("btnsearch")->handleEvent("click", "");
        return page.unknownTag(tag).str();
    }

    // The keys of the entries, in list order, and the divider's count.
    static std::vector<std::string> keys(const std::string& html, const std::string& grid) {
        std::vector<std::string> out;
        // Matches the onclick call the entry mark-up carries, with its quotes written as &#39;.
        // The capture stops at the first "&", so a key holding escaped characters comes back cut
        // short; the tests only collect plain codes.
        const std::regex link("SubmitClickConfirm\\(&#39;" + grid + "&#39;,&#39;0_([^&]*)&#39;");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }
    // Reads the first count badge, and gives −1 when there is no divider, so an empty render never
    // passes as a count of 0.
    static int count(const std::string& html) {
        std::smatch m;
        const std::regex divider("<span class=\"ui-li-count\">([0-9]+)</span>");
        return std::regex_search(html, m, divider) ? std::stoi(m[1]) : -1;
    }
    static bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

    // The entries of the list after the first window, as "More" loads them (the data route's
    // fetch), window by window until one comes back short; the total each window reported.
    static std::vector<std::string> moreEntries(web::Page& page, const std::string& pager, const std::string& grid,
                                                std::size_t from, std::vector<std::size_t>& totals) {
        auto& more = dynamic_cast<web::ListPager&>(*page.findControl(pager));
        std::vector<std::string> out;
        // Each window asks from the end of the last one. With a window of 50 and 120 entries, the
        // fetch starts at 50, then 100, and the 20 rows of that fetch end the loop. With exactly
        // 50 entries, one fetch from 50 returns no rows and ends it.
        for (std::size_t offset = from;;) {
            web::FetchRequest r;
            r.offset = offset;
            r.limit = web::ListPager::kWindow;
            web::FetchAnswer a;
            more.fetch(r, a);
            totals.push_back(a.total);
            for (const auto& row : a.rows) {
                const auto got = keys(*row.find("HTML"), grid);
                // Each fetched row must hold the mark-up of exactly one entry, and that entry's
                // link must carry the row's own key.
                EXPECT_EQ(got, std::vector<std::string>{row.key});   // one entry per row, its own key
                out.push_back(row.key);
            }
            offset += a.rows.size();
            if (a.rows.size() < r.limit) break;
        }
        return out;
    }
};

// Each case gives both the codes found and their order, and the count badge must agree with them.
TEST_F(ListPages, CustomerSearchFindsNamesContainingTheTextOnly) {
    auto& page = open<TcrmCustomers>("admin");
    const struct { const char* text; std::vector<std::string> codes; } cases[] = {
        {"  Bright ", {"BRI001"}},
        {"O'Brien", {"OBR001"}},                 // the quote is bound, not pasted
        {"100%", {"PCT001"}},                    // "%" matches itself only
        {"%", {"PCT001"}},
        {"d_r", {}},                             // "_" is no wildcard: it does not match the "e" of "Under"
        {"r_Score", {"UND001"}},
        {"Nowhere", {}},                         // no account-level delivery address
        {"zzzz-no-such-name", {}},
    };
    for (const auto& c : cases) {
        const std::string html = search(page, "edtcustomer", "CUSTOMERLIST", c.text);
        EXPECT_EQ(keys(html, "CUSTOMERLIST"), c.codes) << c.text;
        EXPECT_EQ(count(html), int(c.codes.size())) << c.text;
        EXPECT_TRUE(has(html, "Located customers ")) << c.text;
    }
}

TEST_F(ListPages, ABlankSearchAndASecondRenderShowNoList) {
    auto& page = open<TcrmCustomers>("admin");
    // Text made only of blanks builds no list at all, not even the divider.
    EXPECT_EQ(search(page, "edtcustomer", "CUSTOMERLIST", "   "), "");
    EXPECT_FALSE(search(page, "edtcustomer", "CUSTOMERLIST", "Bright").empty());
    EXPECT_EQ(page.unknownTag("CUSTOMERLIST").str(), "");   // the list is built once per press
    // The search text stays in the edit after the press.
    EXPECT_EQ(dynamic_cast<web::Edit&>(*page.findControl("edtcustomer")).text(), "Bright");
}

TEST_F(ListPages, TheEntryMarkUpEscapesEveryValue) {
    auto& page = open<TcrmCustomers>("admin");
    const std::string html = search(page, "edtcustomer", "CUSTOMERLIST", "Jerry");
    // The description is cut after its first 20 raw characters, up to "</", and only then escaped
    // and given "...". The key is escaped twice for the script inside the attribute, the phone
    // loses its padding blanks, and the account keeps its trailing blank.
    const std::string expected =
        "<ul data-role=\"listview\" data-autodividers=\"true\" data-inset=\"true\" data-filter=\"true\" "
        "data-filter-placeholder=\"Filter customer...\">\r\n"
        "<li data-role=\"list-divider\">Located customers <span class=\"ui-li-count\">1</span></li>\r\n"
        "<li>\r\n"
        "<a href=\"\" onclick=\"return SubmitClickConfirm(&#39;CUSTOMERLIST&#39;,&#39;0_X\\&#39;\\x3C\\x261 &#39;, "
        "true, &#39;&#39;);\" data-transition=\"slidefade\">\r\n"
        "<h2>&lt;b&gt;&quot;Tom&quot; &amp; Jerry&#39;s&lt;/...</h2>\r\n"
        "Phone: 011 &quot;1&quot;<br/>\r\n"
        "Cell: &lt;082&gt;<br/>\r\n"
        "Email: a&amp;b@x.test<br/>\r\n"
        "<p class=\"ui-li-aside\">\r\n"
        "<strong>Account: X&#39;&lt;&amp;1 </strong><br/>\r\n"
        "<strong>Contact: &lt;i&gt;Al&lt;/i&gt;</strong>\r\n"
        "</p>\r\n"
        "</a>\r\n"
        "</li>\r\n"
        "</ul>\r\n";
    EXPECT_EQ(html, expected);
}

TEST_F(ListPages, CustomerAccessModesAndTheDividerCountsWhatIsShown) {
    // In each case the divider count must equal the number of entries shown, so hidden accounts
    // are not counted either.
    const struct { const char* user; const char* mode; const char* text; int shown; std::vector<std::string> absent; } cases[] = {
        {"service1", "0", "Highveld", 1, {}},
        {"service1", "1", "Highveld", 0, {"HIG001"}},   // ACTVALID hides it; the count does not reveal it
        {"service1", "1", "Aberdeen", 1, {}},
        {"admin", "3", "e", 0, {}},                     // an unknown mode shows none
    };
    for (const auto& c : cases) {
        sysdbaExecute(crmDb, std::string("UPDATE CRMOPT SET CUSTACCESS = ") + c.mode + ";");
        auto& page = open<TcrmCustomers>(c.user);
        const std::string html = search(page, "edtcustomer", "CUSTOMERLIST", c.text);
        const auto shown = keys(html, "CUSTOMERLIST");
        EXPECT_EQ(int(shown.size()), c.shown) << c.user << " mode " << c.mode;
        EXPECT_EQ(count(html), c.shown) << c.user << " mode " << c.mode;
        for (const auto& code : c.absent) EXPECT_FALSE(has(html, code)) << code;
        // The next case logs in again through open, possibly as another user.
        logout();
    }
}

TEST_F(ListPages, SalesmanModeShowsOnlyTheUsersCustomers) {
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 2;");
    auto& page = open<TcrmCustomers>("sales1");
    const auto shown = keys(search(page, "edtcustomer", "CUSTOMERLIST", "e"), "CUSTOMERLIST");
    // Asserted first, so the check below cannot pass on an empty list.
    ASSERT_FALSE(shown.empty());
    for (const auto& code : shown) EXPECT_TRUE(IsCustomerOfSalesman("S02", code)) << code;
}

TEST_F(ListPages, SupplierProspectAndInventoryLists) {
    {
        auto& page = open<TcrmSupplier>("admin");
        // The "&" in the search text must be matched as text. The name in the heading is cut at 20
        // characters, "Bolt & Nut Wholesale", before it is escaped.
        const std::string html = search(page, "edtsupplier", "SUPPLIERLIST", "Bolt &");
        EXPECT_EQ(keys(html, "SUPPLIERLIST"), std::vector<std::string>{"BOL001"});
        EXPECT_TRUE(has(html, "<h2>Bolt &amp; Nut Wholesale...</h2>")) << html;
        EXPECT_TRUE(has(html, "Located suppliers <span class=\"ui-li-count\">1</span>"));
        EXPECT_TRUE(has(html, "data-filter-placeholder=\"Filter supplier...\""));
        logout();
    }
    {
        auto& page = open<TcrmProspects>("service1");
        // OLD001 is hidden from service1 by ACTVALID; NOR001 is listed once, with its main contact.
        const std::string html = search(page, "edtprospect", "PROSPECTLIST", "e");
        const auto shown = keys(html, "PROSPECTLIST");
        // Counting the key shows the prospect is neither left out nor repeated for each of its
        // contacts.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "NOR001"), 1);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "OLD001"), 0);
        EXPECT_EQ(count(html), int(shown.size()));
        EXPECT_TRUE(has(html, "Contact: Nomsa Khumalo"));
        // Quotes in the search text are matched as themselves: "''Single" finds nothing, while the
        // text with both kinds of quote finds QUO001.
        EXPECT_EQ(keys(search(page, "edtprospect", "PROSPECTLIST", "''Single"), "PROSPECTLIST"), std::vector<std::string>{});
        EXPECT_EQ(keys(search(page, "edtprospect", "PROSPECTLIST", "\"Double\" & 'Single'"), "PROSPECTLIST"),
                  std::vector<std::string>{"QUO001"});
        // A search text longer than a prospect's name, or one of wildcards only, has a normal answer.
        for (const std::string& text : {std::string(61, 'e'), std::string(50, '%'), std::string(60, '_'),
                                        std::string(20, '\\') + "e", std::string(300, 'x')}) {
            const std::string answer = search(page, "edtprospect", "PROSPECTLIST", text);
            EXPECT_EQ(keys(answer, "PROSPECTLIST"), std::vector<std::string>{}) << text;
            EXPECT_TRUE(has(answer, "Located prospects")) << text;
        }
        // The search text is not written back into the page unescaped.
        const std::string hostile = search(page, "edtprospect", "PROSPECTLIST", "<script>");
        EXPECT_FALSE(has(hostile, "<script>"));
        EXPECT_FALSE(has(hostile, "<img"));
        logout();
    }
    {
        auto& page = open<Tcrminventory>("admin");
        const std::string html = search(page, "edtinventory", "INVENTORYLIST", "a");
        const auto shown = keys(html, "INVENTORYLIST");
        EXPECT_FALSE(shown.empty());
        // Entries are capped at 50 while the count covers every match.
        EXPECT_EQ(int(shown.size()), std::min(count(html), 50));   // the first 50 of the count
        EXPECT_TRUE(has(html, "Item code: PAPER-A4<br/>")) << html;
        EXPECT_TRUE(has(html, "Category : "));
        EXPECT_TRUE(has(html, "<strong>Stock on hand: "));
        EXPECT_TRUE(has(html, "Located Inventory "));
    }
}

// A touch is accepted only for a key this page rendered, and the key is stored exactly as sent,
// trailing blank included.
TEST_F(ListPages, ATouchStoresTheKeyAsReadAndOpensTheInformationPage) {
    auto& page = open<TcrmCustomers>("admin");
    search(page, "edtcustomer", "CUSTOMERLIST", "Jerry");
    web::Control& grid = *page.findControl("customerlist");

    grid.handleEvent("click", "0_ABE001");   // not rendered by this page: refused
    EXPECT_EQ(UserSession().CustomerNo, "");

    // With no "Tcrmcustomerinfo" page registered, the key is still stored, but the page stays and
    // queues the kNotAvailableYet notice.
    grid.handleEvent("click", "0_X'<&1 ");   // information page not installed yet: the menu's notice
    EXPECT_EQ(UserSession().CustomerNo, "X'<&1 ");
    EXPECT_EQ(session->activePage(), &page);
    ASSERT_FALSE(page.pendingActions().list().empty());
    EXPECT_TRUE(has(page.pendingActions().list().back().dump(), kNotAvailableYet));

    // Once the name is registered, the same touch opens that page.
    app->pages().add("Tcrmcustomerinfo", web::pageClass<InfoPage>());
    grid.handleEvent("click", "0_X'<&1 ");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<InfoPage>());
}

TEST_F(ListPages, ATouchIsCheckedAgainstTheAccessRuleOnceMore) {
    const struct { const char* page; const char* grid; const char* edit; const char* text; const char* key; int type; } cases[] = {
        {"customers", "CUSTOMERLIST", "edtcustomer", "Aberdeen", "ABE001", 1},
        {"suppliers", "SUPPLIERLIST", "edtsupplier", "Acme", "ACM001", 3},
        {"prospects", "PROSPECTLIST", "edtprospect", "Northern", "NOR001", 2},
    };
    // Mode 1 lets ACTVALID rows hide accounts. The type column of each case is the ACTTYPE used
    // for its page.
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 1;");
    for (const auto& c : cases) {
        web::Page* page = nullptr;
        const std::string key = c.key;
        if (c.type == 1) page = &open<TcrmCustomers>("service1");
        else if (c.type == 3) page = &open<TcrmSupplier>("service1");
        else page = &open<TcrmProspects>("service1");
        ASSERT_EQ(keys(search(*page, c.edit, c.grid, c.text), c.grid), std::vector<std::string>{key}) << c.page;
        // The account is hidden from the user after the list was shown.
        sysdbaExecute(crmDb, "INSERT INTO ACTVALID (ACTTYPE, ACCOUNTNO, USERID) VALUES (" + std::to_string(c.type) +
                                 ", '" + key + "', 'service1');");
        // The account was listed, but the touch checks access again and refuses it.
        page->findControl(c.grid)->handleEvent("click", "0_" + key);
        EXPECT_EQ(session->activePage(), page) << c.page;
        // The three session fields joined are empty only if none of them was set.
        EXPECT_EQ(UserSession().CustomerNo + UserSession().Supplier + UserSession().Prospect, "") << c.page;
        // Deleting the row again keeps the next case and later tests from inheriting the hidden
        // account.
        sysdbaExecute(crmDb, "DELETE FROM ACTVALID WHERE ACTTYPE = " + std::to_string(c.type) + " AND ACCOUNTNO = '" +
                                 key + "' AND USERID = 'service1';");
        logout();
    }
}

TEST_F(ListPages, ButtonsAndTheLoginGuard) {
    auto& page = open<TcrmProspects>("admin");
    // The prospect page's create button records type 2 and queues the notice, and the customer
    // page's records 1.
    page.findControl("btncustomercreate")->handleEvent("click", "");
    EXPECT_EQ(UserSession().CreateType, 2);
    EXPECT_TRUE(has(page.pendingActions().list().back().dump(), kNotAvailableYet));

    auto& customers = open<TcrmCustomers>("admin");
    customers.findControl("btncustomercreate")->handleEvent("click", "");
    EXPECT_EQ(UserSession().CreateType, 1);

    logout();
    // After logout, rendering the active page sends the session to the login page.
    session->activePage()->onRender();
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<LoginStandIn>());
}

// A list shows 50 entries and the count of all; "More" loads the rest 50 at a time. Every set of
// the table has one name for all its rows, so only the statement's unique order keeps the windows
// apart: no entry may come twice or be left out. Customers come from the accounting database
// (LIMIT/OFFSET), prospects from the CRM database (ROWS).
TEST_F(ListPages, ListsShowFiftyEntriesAndMoreLoadsTheRestOnce) {
    // Static, so the rows go in only once even if the test runs more than once in the same
    // process.
    static bool filled = false;
    // 0, 50, 51 and 120 entries cover the cases of no entries, exactly one window, one entry over,
    // and a part-filled last window.
    const struct { char set; int rows; } sizes[] = {{'A', 0}, {'B', 50}, {'C', 51}, {'D', 120}};
    if (!filled) {
        for (const auto& z : sizes) {
            if (!z.rows) continue;
            const std::string n = std::to_string(z.rows), set(1, z.set);
            // Codes inserted from the last to the first, so the order is none the database kept.
            accountingExecute("WITH RECURSIVE n(i) AS (SELECT " + n + " UNION ALL SELECT i - 1 FROM n WHERE i > 1) "
                              "INSERT INTO CustomerMaster (CustomerCode, CustomerDesc) SELECT printf('Q" + set +
                              "%04d', i), 'Paged set " + set + "' FROM n");
            accountingExecute("WITH RECURSIVE n(i) AS (SELECT " + n + " UNION ALL SELECT i - 1 FROM n WHERE i > 1) "
                              "INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode) SELECT printf('Q" + set +
                              "%04d', i), '' FROM n");
            // The CRM side uses a Firebird EXECUTE BLOCK, with SET TERM so the inner semicolons do
            // not end the statement, and LPAD to make the same codes.
            sysdbaExecute(crmDb, "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE i INTEGER = " + n +
                                     "; BEGIN WHILE (i > 0) DO BEGIN "
                                     "INSERT INTO PROSPECTS (CODE, NAME) VALUES ('Q" + set +
                                     "' || LPAD(:i, 4, '0'), 'Paged set " + set + "'); "
                                     "INSERT INTO PROSPECTCONTACT (CODE, CONTACTCODE) VALUES ('Q" + set +
                                     "' || LPAD(:i, 4, '0'), ''); i = i - 1; END END^\nSET TERM ; ^");
        }
        filled = true;
    }
    for (const auto& z : sizes) {
        const std::string text = std::string("Paged set ") + z.set;
        std::vector<std::string> all;
        // The expected keys ascend from Q<set>0001, the reverse of the insert order.
        for (int i = 1; i <= z.rows; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "Q%c%04d", z.set, i);
            all.emplace_back(code);
        }
        const struct { const char* name; const char* edit; const char* grid; const char* pager; bool customers; } lists[] = {
            {"customers", "edtcustomer", "CUSTOMERLIST", "customerlistmore", true},
            {"prospects", "edtprospect", "PROSPECTLIST", "prospectlistmore", false},
        };
        for (const auto& l : lists) {
            web::Page& page = l.customers ? static_cast<web::Page&>(open<TcrmCustomers>("admin"))
                                          : static_cast<web::Page&>(open<TcrmProspects>("admin"));
            const std::string what = std::string(l.name) + " " + std::to_string(z.rows);
            const std::string html = search(page, l.edit, l.grid, text);
            const auto first = keys(html, l.grid);
            // The count covers every entry, not just the first window: set A shows 0, and set D
            // shows 120 while listing only 50.
            EXPECT_EQ(count(html), z.rows) << what << ": the count of all entries";
            EXPECT_EQ(first.size(), std::min<std::size_t>(z.rows, 50)) << what;
            // Only lists longer than 50 get the "More" link, which carries its pager's name and
            // the offset of 50.
            EXPECT_EQ(has(html, ">More</a>"), z.rows > 50) << what;
            if (z.rows > 50) {
                EXPECT_TRUE(has(html, "data-more=\"" + std::string(l.pager) + "\" data-offset=\"50\"")) << what;
            }

            std::vector<std::size_t> totals;
            auto shown = first;
            // Fetching starts after the entries already shown. Joined with them, the result must
            // be every key exactly once and in order, with each window reporting the full total.
            for (const auto& key : moreEntries(page, l.pager, l.grid, first.size(), totals)) shown.push_back(key);
            EXPECT_EQ(shown, all) << what << ": every entry once, in order";
            for (std::size_t t : totals) EXPECT_EQ(t, std::size_t(z.rows)) << what;

            // An entry of a later window opens like one of the first.
            if (z.rows > 50) {
                // Registering the information page lets a touch on the last key, which only a
                // fetch delivered, open it and fill the matching session field.
                app->pages().add(l.customers ? "Tcrmcustomerinfo" : "Tcrmprospectinfo", web::pageClass<InfoPage>());
                page.findControl(l.grid)->handleEvent("click", "0_" + all.back());
                EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<InfoPage>()) << what;
                EXPECT_EQ(l.customers ? UserSession().CustomerNo : UserSession().Prospect, all.back()) << what;
            }
            logout();
        }
    }
}

// "More" follows the list on the page: after a render without a search it answers no rows, and
// the rows it sends obey the access rule as the first window does.
TEST_F(ListPages, MoreFollowsTheListOnThePage) {
    auto& page = open<TcrmCustomers>("admin");
    auto& more = dynamic_cast<web::ListPager&>(*page.findControl("customerlistmore"));
    // Before any search the pager has no list to answer from.
    EXPECT_FALSE(more.answersFetch()) << "no list yet";
    search(page, "edtcustomer", "CUSTOMERLIST", "Bright");
    EXPECT_TRUE(more.answersFetch());
    // A render without a press clears the list, and "More" stops answering with it.
    page.unknownTag("CUSTOMERLIST");   // a render without "Search": no list
    EXPECT_FALSE(more.answersFetch());
    logout();

    // Under mode 2 the fetched windows must keep the rule of the first: entries add up to the
    // count, none repeats, and CustomerAccess(2) shows each one.
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 2;");   // sales1 sees S02's customers only
    auto& limited = open<TcrmCustomers>("sales1");
    const std::string html = search(limited, "edtcustomer", "CUSTOMERLIST", "a");
    std::vector<std::size_t> totals;
    auto shown = keys(html, "CUSTOMERLIST");
    for (const auto& key : moreEntries(limited, "customerlistmore", "CUSTOMERLIST", shown.size(), totals)) shown.push_back(key);
    EXPECT_EQ(int(shown.size()), count(html));
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
    for (const auto& code : shown) EXPECT_TRUE(CustomerAccess(2).Shows(code)) << code;
}

}  // namespace

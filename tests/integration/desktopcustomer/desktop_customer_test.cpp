// The desktop customer page against the demo databases: the customer list under each access mode
// and its filter, the chosen customer checked against the rule, the accounting tabs' statements
// with their totals, printing only the customer's own documents, the contacts' edit form, and the
// finder's lists.
#include "accountpages/desktop_customer_page.h"
#include "accountpages/desktop_customer_sql.h"
#include "accountpages/finder_frame.h"
#include "library/accounting_lookups.h"
#include "library/display_formats.h"
#include "session/session_state.h"
#include "platform/data/query.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <algorithm>
#include <map>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

namespace {

using testenv::sysdbaExecute;

struct LoginStandIn : web::Page {
    explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
};

// A page that embeds the finder.
struct FinderHost : web::Page {
    explicit FinderHost(web::PageContext& ctx) : Page(ctx) {}
    TqorcrmFind qorcrmFinder{this};
};

class DesktopCustomer : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("desktop_customer");
        // A customer of our own with documents of known figures (the demo's depend on the date).
        accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc, PostAddress01, Blocked, "
                          "BalanceLast01, BalanceLast13, BalanceThis01, SalesThis01, SalesLast13) VALUES "
                          "('TST001', 'Test <Trading>', 'P.O. Box 1', 2, 10, 3, 5, 1234567.891, 7)");
        accountingExecute("INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode, SalesmanCode) VALUES ('TST001', '', 'S02')");
        const char* headers[] = {
            "(3, 'IN0001', 'TST001', '2026-03-01', 100, 15, 100, 15, 'A1')",
            "(103, 'IN0002', 'TST001', '2026-03-31', 200, 30, 200, 30, 'A2')",
            "(3, 'IN0003', 'TST001', '2026-04-01', 400, 60, 400, 60, 'A3')",     // after the range
            "(4, 'CN0001', 'TST001', '2026-03-10', 50, 7.5, 50, 7.5, 'C1')",     // a credit note
            "(3, 'IN0009', 'ABE001', '2026-03-05', 999, 0, 999, 0, 'OTHER')",    // another customer's
            "(102, 'SO0001', 'TST001', '2026-03-02', 0, 0, 0, 0, 'O1')"};
        for (const char* h : headers)
            accountingExecute(std::string("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, "
                                          "DocumentDate, Total, TotalTax, FCurrTotal, FCurrTotalTax, OrderNumber) VALUES ") + h);
        const char* lines[] = {
            "(3, 'IN0001', 1, 'PAPER-A4', 'TST001', 4, '2026-03-01', 2, 0, 10, 20, 20)",
            "(3, 'IN0001', 2, 'PAPER-A4', 'TST001', 4, '2026-03-01', 1, 0, 10, 10, 10)",  // same document and item
            "(3, 'IN0001', 3, '', 'TST001', 7, '2026-03-01', 9, 0, 1, 9, 9)",             // search type 7: never
            "(4, 'CN0001', 1, 'PEN-BLUE', 'TST001', 4, '2026-03-10', 2, 0, 50, 100, 100)",  // credit note
            "(102, 'SO0001', 1, '''', 'TST001', 4, '2026-03-02', 0, 1, 0, 0, 0)",         // comment line
            "(102, 'SO0001', 2, 'PEN-BLUE', 'TST001', 4, '2026-03-02', 5, 3, 2, 1234.5, 617.25)",
            "(102, 'SO0001', 3, 'PAPER-A4', 'TST001', 4, '2026-03-02', 5, 0, 2, 10, 10)"};  // nothing left
        for (const char* l : lines)
            accountingExecute(std::string("INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, "
                                          "CustomerCode, SearchType, DDate, Qty, QtyLeft, UnitPrice, DiscountAmount, "
                                          "FCDiscountAmount) VALUES ") + l);
        // A customer whose open order holds amounts binary doubles cannot hold.
        accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc, LastCrAmount, CreditLimit) VALUES "
                          "('TST002', 'Half cents', 1234.5, 50000)");
        accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate, "
                          "OrderNumber) VALUES (102, 'SO0002', 'TST002', '2026-03-02', 'O2')");
        const char* halfCents[] = {"(1, 0.333, 2.675)", "(2, 0.333, 2.675)", "(3, 0.333, 0.075)"};
        for (const char* l : halfCents)
            accountingExecute(std::string("INSERT INTO HistoryLines (DocumentType, DocumentNumber, CustomerCode, "
                                          "SearchType, DDate, Qty, QtyLeft, ItemCode, LinkNum, DiscountAmount, "
                                          "FCDiscountAmount) VALUES (102, 'SO0002', 'TST002', 4, '2026-03-02', 1, 1, "
                                          "'PEN-BLUE', ") + (l + 1));
    }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("desktop-customer-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 0;");
    }

    TqorCustomer& open(const std::string& user, const std::string& customer = {}) {
        login(user);
        UserSession().CustomerNo = customer;
        session->moveToPage(web::pageClass<TqorCustomer>());
        auto& page = dynamic_cast<TqorCustomer&>(*session->activePage());
        page.onRender();
        return page;
    }

    static web::FetchAnswer fetch(web::FetchControl& c, const nlohmann::json& body = nlohmann::json::object()) {
        const web::FetchRequest r = web::parseFetchRequest(body, c.columns());
        c.checkRequest(r);
        web::FetchAnswer a;
        c.fetch(r, a);
        c.remember(a);
        return a;
    }
    static std::vector<std::string> keysOf(const web::FetchAnswer& a) {
        std::vector<std::string> out;
        for (const auto& r : a.rows) out.push_back(r.key);
        return out;
    }
    static std::string cell(const web::FetchRow& r, const std::string& c) {
        const std::string* t = r.find(c);
        return t ? *t : "<none>";
    }
    static std::vector<std::optional<std::string>> totals(const web::FetchAnswer& a) {
        std::vector<std::optional<std::string>> out;
        for (const auto& t : a.totals) out.push_back(t.second);
        return out;
    }
    static void setDates(web::DatePicker& from, web::DatePicker& to, const std::string& a, const std::string& b) {
        from.setText(a);
        to.setText(b);
    }
};

TEST_F(DesktopCustomer, TheListFollowsTheAccessModeInSqlAndFiltersWithoutRegardToCase) {
    const struct { const char* user; const char* mode; const char* filter; std::vector<std::string> present, absent; } cases[] = {
        {"service1", "0", "highveld", {"HIG001"}, {}},
        {"service1", "1", "highveld", {}, {"HIG001"}},       // ACTVALID hides it from service1
        {"service1", "1", "aberdeen", {"ABE001"}, {}},
        {"sales1", "2", "tst", {"TST001"}, {}},              // a delivery address of S02
        {"admin", "3", "", {}, {"ABE001", "TST001"}},         // an unknown mode shows none
        {"admin", "0", "o'brien", {"OBR001"}, {}},           // a quote is bound, not pasted
        {"admin", "0", "%", {}, {"ABE001"}},                 // wildcards match only themselves
    };
    for (const auto& c : cases) {
        sysdbaExecute(crmDb, std::string("UPDATE CRMOPT SET CUSTACCESS = ") + c.mode + ";");
        auto& page = open(c.user);
        const auto a = fetch(page.qorcustlist, {{"limit", 1000}, {"filter", {{"TEXT", c.filter}}}});
        const auto keys = keysOf(a);
        for (const auto& k : c.present) EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << c.user << " " << c.mode << " " << k;
        for (const auto& k : c.absent) EXPECT_EQ(std::find(keys.begin(), keys.end(), k), keys.end()) << c.user << " " << c.mode << " " << k;
        if (std::string(c.mode) == "2") {  // only customers with a delivery address of the user's sales code
            for (const auto& k : fetch(page.qorcustlist, {{"limit", 1000}}).rows) EXPECT_TRUE(IsCustomerOfSalesman("S02", k.key)) << k.key;
        }
        logout();
    }
    // an item's caption: escaped values in the list's own markup; its hint is the code
    auto& page = open("admin");
    const auto a = fetch(page.qorcustlist, {{"filter", {{"TEXT", "TST001"}}}});
    ASSERT_EQ(keysOf(a), std::vector<std::string>{"TST001"});
    EXPECT_EQ(cell(a.rows[0], "caption"), "<b>TST001 - Test &lt;Trading&gt;</b><br>P.O. Box 1");
    EXPECT_EQ(cell(a.rows[0], "hint"), "TST001");
    EXPECT_EQ(cell(a.rows[0], "picture"), "/companyimg/nocustomer.png");
}

TEST_F(DesktopCustomer, TheChosenCustomerIsCheckedAgainstTheRuleAndAForgedItemIsRefused) {
    auto& page = open("admin", "TST001 ");  // trailing blank trimmed
    EXPECT_EQ(page.CustomerCode(), "TST001");
    EXPECT_EQ(page.vwcustomername.text(), "Test <Trading>");
    EXPECT_EQ(page.vwpostaladdress01.text(), "P.O. Box 1");
    logout();
    sysdbaExecute(crmDb, "UPDATE CRMOPT SET CUSTACCESS = 1;");
    auto& hidden = open("service1", "HIG001");  // chosen elsewhere, hidden from this user
    EXPECT_EQ(hidden.CustomerCode(), "");
    EXPECT_EQ(hidden.vwcustomername.text(), "");
    EXPECT_EQ(hidden.imgcompany.url(), "/companyimg/nocustomer.png");
    EXPECT_TRUE(hidden.gridcontacts.rows().empty());
    // a click on an item the list never sent changes nothing
    fetch(hidden.qorcustlist, {{"filter", {{"TEXT", "aberdeen"}}}});
    hidden.qorcustlist.handleEvent("click", "HIG001");
    EXPECT_EQ(UserSession().CustomerNo, "HIG001");
    EXPECT_EQ(hidden.CustomerCode(), "");
    hidden.qorcustlist.handleEvent("click", "ABE001");
    EXPECT_EQ(hidden.CustomerCode(), "ABE001");
}

TEST_F(DesktopCustomer, DocumentsRowsSortAndTotalsKeepTheConditionsTheyWereLoadedWith) {
    auto& page = open("admin", "TST001");
    auto& tabs = page.accounting;
    EXPECT_EQ(tabs.cbdocumenttype.selectedIndex(), 2);  // invoices
    setDates(tabs.docdatestart, tabs.docdateend, dateText(2026, 3, 1), dateText(2026, 3, 31));
    EXPECT_TRUE(fetch(tabs.griddocuments).rows.empty());  // nothing until loaded
    tabs.btndocuments.handleEvent("click", "");
    auto a = fetch(tabs.griddocuments, {{"sort", {{{"column", "DocumentNumber"}, {"dir", "desc"}}}}});
    EXPECT_EQ(keysOf(a), (std::vector<std::string>{"IN0002", "IN0001"}));  // both ends of the range, types 3 and 103
    EXPECT_EQ(a.total, 2u);
    EXPECT_EQ(totals(a), (std::vector<std::optional<std::string>>{"300.00", "45.00", "300.00", "45.00"}));
    EXPECT_EQ(cell(a.rows[1], "DocumentDate"), FormatShortDate(data::Date{2026, 3, 1}));
    // new dates without "Load documents": rows and totals stay as loaded
    setDates(tabs.docdatestart, tabs.docdateend, dateText(2026, 1, 1), dateText(2026, 12, 31));
    a = fetch(tabs.griddocuments);
    EXPECT_EQ(a.total, 2u);
    EXPECT_EQ(totals(a)[0], std::optional<std::string>("300.00"));
    // a search in the order column, without regard to case
    a = fetch(tabs.griddocuments, {{"filter", {{"OrderNumber", "a2"}}}});
    EXPECT_EQ(keysOf(a), std::vector<std::string>{"IN0002"});
    // credit notes of the month: position 3
    tabs.cbdocumenttype.setSelectedIndex(3);
    setDates(tabs.docdatestart, tabs.docdateend, dateText(2026, 3, 1), dateText(2026, 3, 31));
    tabs.btndocuments.handleEvent("click", "");
    EXPECT_EQ(keysOf(fetch(tabs.griddocuments)), std::vector<std::string>{"CN0001"});
    // no position: nothing loads, the grid keeps what it showed
    tabs.cbdocumenttype.readValue("-1");
    ASSERT_EQ(tabs.cbdocumenttype.selectedIndex(), -1);
    setDates(tabs.docdatestart, tabs.docdateend, dateText(2026, 1, 1), dateText(2026, 12, 31));
    tabs.btndocuments.handleEvent("click", "");
    EXPECT_EQ(keysOf(fetch(tabs.griddocuments)), std::vector<std::string>{"CN0001"});
    // an empty range: no rows, no totals
    tabs.cbdocumenttype.setSelectedIndex(2);
    setDates(tabs.docdatestart, tabs.docdateend, dateText(2020, 1, 1), dateText(2020, 1, 31));
    tabs.btndocuments.handleEvent("click", "");
    a = fetch(tabs.griddocuments);
    EXPECT_TRUE(a.rows.empty());
    EXPECT_EQ(totals(a), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(DesktopCustomer, ASortOnAColumnTheGridDoesNotHaveAndAForgedDocumentAreRefused) {
    auto& page = open("admin", "TST001");
    auto& tabs = page.accounting;
    setDates(tabs.docdatestart, tabs.docdateend, dateText(2026, 3, 1), dateText(2026, 3, 31));
    tabs.btndocuments.handleEvent("click", "");
    fetch(tabs.griddocuments);
    for (const char* column : {"CustomerCode", "DocumentNumber; DROP TABLE HistoryHeader"})
        EXPECT_THROW(fetch(tabs.griddocuments, {{"sort", {{{"column", column}, {"dir", "asc"}}}}}), web::BadFetchRequest) << column;
    EXPECT_THROW(fetch(page.gridsalesopp, {{"sort", {{{"column", "ACCOUNT"}, {"dir", "asc"}}}}}), web::BadFetchRequest);
    // another customer's document number: the grid never sent it
    const std::size_t before = std::distance(std::filesystem::directory_iterator(session->cacheDir()), {});
    tabs.griddocuments.handleEvent("click:DocumentNumber", "IN0009");
    EXPECT_FALSE(page.pdfFrame().dlgpdf.isOpen());
    EXPECT_EQ(std::size_t(std::distance(std::filesystem::directory_iterator(session->cacheDir()), {})), before);
}

TEST_F(DesktopCustomer, ProductSalesSignCreditNotesSkipSearchType7AndKeyEveryLine) {
    auto& page = open("admin", "TST001");
    auto& tabs = page.accounting;
    setDates(tabs.prddatestart, tabs.prddateend, dateText(2026, 3, 1), dateText(2026, 3, 31));
    tabs.btnload.handleEvent("click", "");
    const auto a = fetch(tabs.gridproductsales);
    ASSERT_EQ(a.rows.size(), 3u);  // the search-type-7 line is left out
    const auto list = keysOf(a);
    const std::set<std::string> keys(list.begin(), list.end());
    EXPECT_EQ(keys.size(), 3u);    // two lines of one document and item keep two keys
    const auto credit = std::find_if(a.rows.begin(), a.rows.end(), [](const auto& r) { return cell(r, "DocumentNumber") == "CN0001"; });
    ASSERT_NE(credit, a.rows.end());
    EXPECT_EQ(cell(*credit, "Qty"), "-2.0000");
    EXPECT_EQ(cell(*credit, "DiscountAmount"), "-100.00");
    EXPECT_EQ(totals(a), (std::vector<std::optional<std::string>>{"1.0000", "-70.00", "-70.00"}));
}

TEST_F(DesktopCustomer, InformationBalancesAndOpenOrders) {
    auto& page = open("admin", "TST001");
    auto& tabs = page.accounting;
    const auto info = fetch(tabs.gridInfo);
    EXPECT_EQ(cell(info.rows[0], "Details"), "Blocked");
    EXPECT_EQ(cell(info.rows[0], "Value"), "Yes");  // Blocked 2: not 0 (the finder ticks only 1)
    const auto bal = fetch(tabs.gridbalances);
    ASSERT_EQ(bal.rows.size(), 14u);
    EXPECT_EQ(cell(bal.rows[0], "SalesThis"), "1,234,567.89");
    EXPECT_EQ(cell(bal.rows[0], "BalanceThis"), "18.00");   // 13 last-year columns + this year's period 1
    EXPECT_EQ(cell(bal.rows[12], "BalanceLast"), "13.00");  // the 13 last-year columns
    EXPECT_EQ(cell(bal.rows[13], "Period"), "Total Sales");
    EXPECT_EQ(cell(bal.rows[13], "SalesLast"), "7.00");
    const auto orders = fetch(tabs.gridorders);
    ASSERT_EQ(orders.rows.size(), 2u);
    EXPECT_EQ(cell(orders.rows[0], "ItemCode"), "");  // a comment line
    EXPECT_EQ(cell(orders.rows[1], "HomeValue"), "1,234.50");
    EXPECT_EQ(totals(orders), (std::vector<std::optional<std::string>>{"1,234.50", "617.25"}));
    logout();
    // no customer: captions with empty values, zero balances
    auto& none = open("admin");
    const auto empty = fetch(none.accounting.gridInfo);
    EXPECT_EQ(cell(empty.rows[0], "Value"), "No");
    EXPECT_EQ(cell(empty.rows[1], "Value"), "");
    EXPECT_EQ(cell(fetch(none.accounting.gridbalances).rows[0], "BalanceThis"), "0.00");
}

// The open orders' footer adds the amounts as their cells show them, exactly (its doubles would
// give 1.00 for three cells of 0.33); the last payment and the credit limit show as money.
TEST_F(DesktopCustomer, OpenOrderTotalsAddTheShownAmountsAndMoneyShowsAsMoney) {
    auto& page = open("admin", "TST002");
    auto& tabs = page.accounting;
    const auto orders = fetch(tabs.gridorders);
    ASSERT_EQ(orders.rows.size(), 3u);
    const char* currency[] = {"2.68", "2.68", "0.08"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cell(orders.rows[i], "HomeValue"), "0.33");
        EXPECT_EQ(cell(orders.rows[i], "CurrencyAmount"), currency[i]);
    }
    EXPECT_EQ(totals(orders), (std::vector<std::optional<std::string>>{"0.99", "5.44"}));
    std::map<std::string, std::string> info;
    for (const auto& r : fetch(tabs.gridInfo).rows) info[cell(r, "Details")] = cell(r, "Value");
    EXPECT_EQ(info["Last Payment Value"], "1,234.50");
    EXPECT_EQ(info["Credit Limit"], "50,000.00");
}

TEST_F(DesktopCustomer, OpportunitiesSortOnTheServerAndTotalEveryRow) {
    // Three opportunities of ABE001 whose titles sort otherwise than their references.
    sysdbaExecute(crmDb, "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, TITLE, SALES) VALUES "
                         "('SORT0000-0000-4000-8000-000000000001', 'S01', 1, 1, 'ABE001', 'Zebra crossing paint', 10);"
                         "INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, TITLE, SALES) VALUES "
                         "('SORT0000-0000-4000-8000-000000000002', 'S02', 2, 1, 'ABE001', 'Apple crates', 20);");
    auto& page = open("admin", "ABE001");
    const auto titles = [&](const char* dir) {
        std::vector<std::string> out;
        for (const auto& r : fetch(page.gridsalesopp, {{"sort", {{{"column", "TITLE"}, {"dir", dir}}}}}).rows)
            out.push_back(cell(r, "TITLE"));
        return out;
    };
    const std::vector<std::string> ascending{"Apple crates", "Bulk paper offer (campaign)", "Zebra crossing paint"};
    EXPECT_EQ(titles("asc"), ascending);
    EXPECT_EQ(titles("desc"), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    const auto a = fetch(page.gridsalesopp, {{"limit", 1}, {"sort", {{{"column", "TITLE"}, {"dir", "desc"}}}}});
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(cell(a.rows[0], "TITLE"), "Zebra crossing paint");
    OpenCRMConnection();
    data::Query q{UserSession().qorcrm, "SELECT COUNT(*) AS N, SUM(SALES) AS S FROM OPPHEADER WHERE OPTYPE = 1 AND ACCOUNT = 'ABE001'"};
    q.open();
    ASSERT_GT(q["N"].asInteger(), 0);
    EXPECT_EQ(a.total, std::size_t(q["N"].asInteger()));
    EXPECT_EQ(totals(a)[0], std::optional<std::string>(FormatThousands(q["S"].asDouble(), 2)));
}

TEST_F(DesktopCustomer, TheContactsFormStoresEveryFieldOfTheCustomersOwnContactOnly) {
    sysdbaExecute(crmDb, "UPDATE OR INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('TST001', '001', 'Old') MATCHING (CODE, CONTACTCODE);"
                         "UPDATE OR INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('ABE001', '009', 'Other') MATCHING (CODE, CONTACTCODE);");
    auto& page = open("admin", "TST001");
    fetch(page.gridcontacts);
    const nlohmann::json values = {{"CONTACT", "Ann O'Neil"}, {"KNOWNAS", "Annie"}, {"SALESMAN", "S02"}, {"TELEPHONE", "011 1"},
                                   {"FAX", "011 2"}, {"CELLPHONE", "082 3"}, {"EMAIL", "ann@x.test"}, {"JOBTITLE", "Buyer <b>"}};
    page.gridcontacts.handleEvent("form", nlohmann::json{{"key", "001"}, {"values", values}}.dump());
    OpenCRMConnection();
    data::Query q{UserSession().qorcrm, "SELECT * FROM ACTCONTACT WHERE CODE = 'TST001' AND CONTACTCODE = '001'"};
    q.open();
    for (const auto& [field, value] : values.items()) EXPECT_EQ(q[field].asString(), value.get<std::string>()) << field;
    // too long: the error stands on the form, nothing stored
    page.gridcontacts.handleEvent("form", nlohmann::json{{"key", "001"}, {"values", {{"SALESMAN", std::string(11, 'x')}}}}.dump());
    const auto answer = page.pendingActions().list().back();
    EXPECT_EQ(answer["op"], "gridForm");
    EXPECT_TRUE(answer["errors"].contains("SALESMAN"));
    // another customer's contact key was never sent: refused
    page.gridcontacts.handleEvent("form", nlohmann::json{{"key", "009"}, {"values", {{"CONTACT", "Mallory"}}}}.dump());
    data::Query other{UserSession().qorcrm, "SELECT CONTACT FROM ACTCONTACT WHERE CODE = 'ABE001' AND CONTACTCODE = '009'"};
    EXPECT_EQ(other.open()["CONTACT"].asString(), "Other");
}

TEST_F(DesktopCustomer, TheFinderListsCustomersSuppliersAndTheDocumentsOfAnAccountAndType) {
    login("admin");
    session->moveToPage(web::pageClass<FinderHost>());
    auto& finder = dynamic_cast<FinderHost&>(*session->activePage()).qorcrmFinder;
    // Blocked is ticked for 1 only: 2 and 0 are not
    accountingExecute("INSERT INTO CustomerMaster (CustomerCode, CustomerDesc, Blocked) VALUES "
                      "('TST004', 'Test <Trading> two', 1), ('TST005', 'Test <Trading> three', 0)");
    finder.Show();
    auto a = fetch(finder.gridFinder, {{"filter", {{"CustDesc", "TEST <trad"}}}});
    ASSERT_EQ(keysOf(a), (std::vector<std::string>{"TST001", "TST004", "TST005"}));
    EXPECT_EQ(cell(a.rows[0], "Blocked"), "0");
    EXPECT_EQ(cell(a.rows[1], "Blocked"), "1");
    EXPECT_EQ(cell(a.rows[2], "Blocked"), "0");
    finder.SetFinderType(TqorcrmFind::fndSupplier);
    accountingExecute("UPDATE SupplierMaster SET Blocked = 1 WHERE SupplCode = 'BOL001'");
    a = fetch(finder.gridFinder, {{"filter", {{"SupplDesc", "bolt"}}}});
    ASSERT_EQ(keysOf(a), std::vector<std::string>{"BOL001"});
    EXPECT_EQ(cell(a.rows[0], "SupplBlocked"), "1");
    accountingExecute("UPDATE SupplierMaster SET Blocked = 0 WHERE SupplCode = 'BOL001'");
    EXPECT_EQ(cell(fetch(finder.gridFinder, {{"filter", {{"SupplDesc", "bolt"}}}}).rows.at(0), "SupplBlocked"), "0");
    finder.AccountNo = "TST001";
    finder.DocumentType = 3;
    finder.SetFinderType(TqorcrmFind::fndDocument);
    a = fetch(finder.gridFinder);
    EXPECT_EQ(keysOf(a), (std::vector<std::string>{"IN0001", "IN0002", "IN0003"}));
    EXPECT_EQ(cell(a.rows[0], "DocumentType"), "Posted");
    EXPECT_EQ(cell(a.rows[1], "DocumentType"), "Not posted");
    EXPECT_EQ(cell(a.rows[0], "DocumentTotal"), "115.00");
    finder.AccountNo = "O'B001";  // a quote filters, and finds nothing
    finder.SetFinderType(TqorcrmFind::fndDocument);
    EXPECT_TRUE(fetch(finder.gridFinder).rows.empty());
    finder.AccountNo.clear();
    finder.DocumentType = 0;
    finder.SetFinderType(TqorcrmFind::fndDocument);
    a = fetch(finder.gridFinder, {{"limit", 3}});
    EXPECT_EQ(a.rows.size(), 3u);  // every document, a window at a time
    // the selection is only a key the grid sent
    finder.gridFinder.readValue("NOPE");
    EXPECT_EQ(finder.SelectedKey(), "");
    finder.gridFinder.readValue(a.rows[0].key);
    EXPECT_EQ(finder.SelectedKey(), a.rows[0].key);
}

}  // namespace

// The customer and supplier information pages and the customer product sales page against accounts
// whose figures the suite writes itself (balances, sales, open orders, products, contacts) and their
// CRM tags: the tags' exact mark-up and figures, the labels, and what New Task and New Sales
// opportunity hand over.
#include "accountpages/customer_info_page.h"
#include "accountpages/customer_note_page.h"
#include "accountpages/customer_product_page.h"
#include "accountpages/supplier_info_page.h"
#include "corepages/page_navigation.h"
#include "library/display_formats.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/pages/session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

namespace {

// New task and opportunity keys: a GUID in registry form, as every page makes them.
const std::regex kGuidString("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

struct StandIn : web::Page {
    explicit StandIn(web::PageContext& ctx) : Page(ctx) {}
};
struct OtherStandIn : web::Page {
    explicit OtherStandIn(web::PageContext& ctx) : Page(ctx) {}
};

// The suite's customer. Balances: last year's period n holds n, this year's 10 n, so the running
// balance of last year's period 13 is 91 and this year's period n is 91 + 10 (1 + ... + n).
// Sales: this year's period n holds 100 n + 0.5, last year's n (period 13 counts in the totals).
std::string customerRows() {
    std::string cols = "CustomerCode, CustomerDesc, Category, Blocked, ExemptRef, LastCrDate, LastCrAmount, "
                       "CurrencyCode, CreditLimit, PostAddress01, PostAddress02, PostAddress05, UserDefined01, "
                       "UserDefined05";
    std::string vals = "'INF001', 'Info <Test> & Co''s', 3, 2, ' 4123 ', '2026-05-25', 1234.5, 0, 50000, "
                       "'P O Box <1>', ' Cape Town ', '8001', '<Mining>', 'www.x.test'";
    for (int p = 1; p <= 13; ++p) {
        const std::string nn = (p < 10 ? "0" : "") + std::to_string(p);
        cols += ", BalanceLast" + nn + ", BalanceThis" + nn + ", SalesThis" + nn + ", SalesLast" + nn;
        vals += ", " + std::to_string(p) + ", " + std::to_string(10 * p) + ", " + std::to_string(100 * p) + ".5, " +
                std::to_string(p);
    }
    return "INSERT INTO CustomerMaster (" + cols + ") VALUES (" + vals + ")";
}

class InfoPages : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("account_info",
                        "INSERT INTO CRMTAGS (ID, TAGTEXT) VALUES ('T-1', ' <VIP> ');"
                        "INSERT INTO CRMTAGS (ID, TAGTEXT) VALUES ('T-2', 'Alpha');"
                        "INSERT INTO CRMTAGS (ID, TAGTEXT) VALUES ('T-3', 'Zed');"
                        "INSERT INTO CRMTAGS (ID, TAGTEXT) VALUES ('T-4', 'Beta');"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES ('T-1', 1, 'INF001', NULL);"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES ('T-2', 1, 'INF001', '');"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES ('T-3', 1, 'INF001', '001');"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES ('T-4', 1, 'INF001', '001');"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES ('T-3', 3, 'INF001', NULL);"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES ('T-4', 3, 'SUP901', '');"
                        "INSERT INTO CRMTAGACCOUNT (TAGID, RECTYPE, ACCOUNT, CODE) VALUES ('T-2', 3, 'SUP901', 'C1');"
                        "INSERT INTO SUPPLIERCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, CELLPHONE, FAX, EMAIL, NAME, "
                        "ADDRESS1, ADDRESS2) VALUES ('SUP901', '', 'Main', '1', '2', '3', 'm@x.test', 'Main', 'A', 'B');"
                        "INSERT INTO SUPPLIERCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, CELLPHONE, FAX, EMAIL, NAME, "
                        "ADDRESS1, ADDRESS3) VALUES ('SUP901', 'C1', 'Cal <C>', '011 7', '082 7', '011 8', 'cal@x.test', "
                        "'Depot <D>', '1 Road', 'Town');");
        accountingExecute(customerRows());
        accountingExecute(
            "INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode, Contact, Telephone, Cell, Fax, Email, "
            "DelAddress01, DelAddress02) VALUES ('INF001', '', ' <Ann> ', '011 1', '082 1', '011 2', 'ann@x.test', "
            "'1 Main Rd', 'Bellville')");
        accountingExecute(
            "INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode, Contact, Telephone, Cell, Fax, Email, "
            "DelAddress01, DelAddress03) VALUES ('INF001', '002', 'Cy', '', '', '', '', 'Depot', 'Durban')");
        accountingExecute(
            "INSERT INTO DeliveryAddresses (CustomerCode, CustDelivCode, Contact, Telephone, Cell, Fax, Email, "
            "DelAddress01) VALUES ('INF001', '001', 'Bob & Co', '021 5', '083 5', '021 6', 'bob@x.test', 'Store <1>')");
        // Open orders: two lines still to deliver (one a comment line), one delivered; a posted order.
        accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate, OrderNumber) "
                          "VALUES (102, 'SO900001', 'INF001', '2026-03-04', 'PO-<1>')");
        accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate) "
                          "VALUES (2, 'SO900002', 'INF001', '2026-03-05')");
        accountingExecute(
            "INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, CustomerCode, SearchType, "
            "Description, Qty, QtyLeft, FCDiscountAmount, MultiStore) VALUES "
            "(102, 'SO900001', 2, '''', 'INF001', 7, 'Deliver <am>', 0, 1, 0, '002'), "
            "(102, 'SO900001', 1, 'PAPER-A4', 'INF001', 4, 'Copy paper', 10, 4, 123.456, ''), "
            "(102, 'SO900001', 3, 'PEN-BLUE', 'INF001', 4, 'Pens', 5, 0, 99, ''), "
            "(2, 'SO900002', 1, 'PEN-BLUE', 'INF001', 4, 'Pens', 5, 5, 99, '')");
        // Open orders of half cents: 2.675 held as 2.67499999..., so its doubles add to 5.683.
        accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate) "
                          "VALUES (102, 'SO900003', 'HALF01', '2026-03-04')");
        accountingExecute(
            "INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, CustomerCode, SearchType, "
            "Description, Qty, QtyLeft, FCDiscountAmount) VALUES "
            "(102, 'SO900003', 1, 'PEN-BLUE', 'HALF01', 4, 'Pens', 1, 1, 2.675), "
            "(102, 'SO900003', 2, 'PEN-BLUE', 'HALF01', 4, 'Pens', 1, 1, 2.675), "
            "(102, 'SO900003', 3, 'PEN-BLUE', 'HALF01', 4, 'Pens', 1, 1, 0.333)");
        // Products: invoices of PAPER-A4 (5 for 150.50) and SRV-HOUR (quantity 0, 40.00), a credit of
        // PAPER-A4 (1 for 30.00); not counted: a comment line, an unposted invoice, a delivery note.
        accountingExecute(
            "INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, CustomerCode, SearchType, "
            "Qty, DiscountAmount, DDate) VALUES "
            "(3, 'IN900001', 1, 'PAPER-A4', 'INF001', 4, 3, 100, '2026-02-01'), "
            "(3, 'IN900001', 2, 'PAPER-A4', 'INF001', 4, 2, 50.5, '2026-02-01'), "
            "(3, 'IN900001', 3, 'SRV-HOUR', 'INF001', 4, 0, 40, '2026-02-01'), "
            "(3, 'IN900001', 4, '''', 'INF001', 7, 0, 0, '2026-02-01'), "
            "(4, 'CR900001', 1, 'PAPER-A4', 'INF001', 4, 1, 30, '2026-01-10'), "
            "(103, 'IN900002', 1, 'PAPER-A4', 'INF001', 4, 9, 900, '2026-02-01'), "
            "(5, 'DN900001', 1, 'PAPER-A4', 'INF001', 4, 9, 900, '2026-02-01')");
        // Two items not in the inventory; the one in lower case sorts after every upper-case one.
        accountingExecute(
            "INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, CustomerCode, SearchType, "
            "Qty, DiscountAmount, DDate) VALUES (3, 'IN900003', 1, 'b-lower', 'INF001', 4, 1, 5, '2026-01-01'), "
            "(3, 'IN900003', 2, 'B-UPPER', 'INF001', 4, 1, 7, '2026-01-01')");
        CreateSupplier();
    }

    // The supplier: purchases of this year's period n 10 n, last year's n; period 13 holds 999 in
    // both and counts nowhere. Its contacts are in the CRM database.
    static void CreateSupplier() {
        std::string cols = "SupplCode, SupplDesc, Category, Blocked, ExemptRef, LastCrAmount, CurrencyCode, CreditLimit, "
                           "PostAddress01, DelAddress01, Contact, Telephone, Fax, CellPhone, Email, UserDefined02";
        std::string vals = "'SUP901', 'Bolts <&> Nuts', 2, 0, '', 0, 1, 100000, 'PO Box 9', 'Yard <9>', 'Sue', '011 9', "
                           "'', '082 9', 'sue@x.test', 'North'";
        for (int p = 1; p <= 13; ++p) {
            const std::string nn = (p < 10 ? "0" : "") + std::to_string(p);
            cols += ", SalesThis" + nn + ", SalesLast" + nn + ", BalanceLast" + nn + ", BalanceThis" + nn;
            vals += p == 13 ? ", 999, 999, 0, 0" : ", " + std::to_string(10 * p) + ", " + std::to_string(p) + ", 0, 0";
        }
        accountingExecute("INSERT INTO SupplierMaster (" + cols + ") VALUES (" + vals + ")");
        // Purchases of PAPER-A4 (10 for 400), a return of 2 for 80; a goods received note does not count.
        accountingExecute(
            "INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, CustomerCode, SearchType, "
            "Qty, DiscountAmount) VALUES (8, 'PI900001', 1, 'PAPER-A4', 'SUP901', 4, 10, 400), "
            "(9, 'SR900001', 1, 'PAPER-A4', 'SUP901', 4, 2, 80), (7, 'GR900001', 1, 'PAPER-A4', 'SUP901', 4, 10, 400)");
    }

    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("account-info-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
    }

    Tcrmcustomerinfo& open(const std::string& customer = "INF001") {
        UserSession().CustomerNo = customer;
        return show<Tcrmcustomerinfo>();
    }
    template <class P>
    P& show() {
        session->moveToPage(web::pageClass<P>());
        return dynamic_cast<P&>(*session->activePage());
    }

    // A number as the server writes it: "." stands for the server's decimal separator.
    static std::string num(std::string text) {
        for (char& c : text)
            if (c == '.') c = ServerDecimalSeparator();
        return text;
    }
    static std::string label(web::Page& page, const char* name) {
        return dynamic_cast<web::Label&>(*page.findControl(name)).renderControl().str();
    }
    static bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }
    static std::string lastAction(web::Page& page) {
        const auto& list = page.pendingActions().list();
        return list.empty() ? std::string() : list.back().dump();
    }
};

TEST_F(InfoPages, LabelsShowTheCustomerEscaped) {
    auto& page = open();
    EXPECT_TRUE(has(label(page, "lblname"), ">Info &lt;Test&gt; &amp; Co&#39;s (INF001)</span>"));
    EXPECT_TRUE(has(label(page, "lblpostaddress"), ">P O Box &lt;1&gt;<br/>Cape Town<br/><br/><br/>8001<br/></span>"));
    EXPECT_TRUE(has(label(page, "lbldeladdress"), ">1 Main Rd<br/>Bellville<br/><br/><br/><br/></span>"));
    EXPECT_TRUE(has(label(page, "lblcontact"),
                    ">Contact: &lt;Ann&gt;<br/>Phone: <a href=\"tel:011 1\">011 1</a><br/>Fax: <a href=\"tel:011 2\">011 2</a>"
                    "<br/>Cell: <a href=\"tel:082 1\">082 1</a><br/>Email: <a href=\"mailto:ann@x.test\">ann@x.test</a></span>"))
        << label(page, "lblcontact");

    // A code that matches nothing: the frames stay, the name shows the code only.
    auto& none = open("NONE01");
    EXPECT_TRUE(has(label(none, "lblname"), "> (NONE01)</span>"));
    EXPECT_TRUE(has(label(none, "lblcontact"), ">Contact: <br/>Phone: <a href=\"tel:\"></a>"));
    EXPECT_EQ(none.RenderBalance().str().find("ui-block-a\"><div class=\"ui-bar ui-bar-c"), std::string::npos);
    EXPECT_EQ(none.RenderContacts().str(), "");
}

TEST_F(InfoPages, DetailsGrid) {
    const std::string html = open().RenderInfo().str();
    const auto row = [](const std::string& caption, const std::string& value) {
        return "<div class=\"ui-block-a\"><div class=\"ui-bar ui-bar-a\" style=\"text-align:left\">" + caption +
               "</div></div>\r\n<div class=\"ui-block-b\"><div class=\"ui-bar ui-bar-c\" style=\"text-align:left\">" +
               value + "</div></div>\r\n";
    };
    const std::string expected = "<div class=\"ui-grid-a\">\r\n" + row("Details", "&nbsp;") +
                                 row("Blocked", "<strong>Yes</strong>") + row("Category", "Corporate") +
                                 row("Currency", "Home") + row("Tax Ref", "4123") + row("Last Payment", FormatShortDate({2026, 5, 25})) +
                                 row("Last Payment value", "1234.50") + row("Credit Limit", "50000.00") +
                                 row("Industry", "&lt;Mining&gt;") + row("Region", "") + row("Source", "") +
                                 row("Rating", "") + row("Web site", "www.x.test") + "</div><!-- /grid-a -->\r\n";
    EXPECT_EQ(html, expected);
}

TEST_F(InfoPages, BalanceGridShowsRunningBalancesOf13Periods) {
    const std::string html = open().RenderBalance().str();
    const auto cell = [](const char* block, const char* align, const std::string& text) {
        return std::string("<div class=\"") + block + "\"><div class=\"ui-bar ui-bar-c\" style=\"text-align:" + align +
               "\">" + text + "</div></div>\r\n";
    };
    EXPECT_EQ(html.rfind("<div class=\"ui-grid-b\"> \r\n<div class=\"ui-block-a\"><div class=\"ui-bar ui-bar-a\" "
                         "style=\"text-align:center\">Period</div></div>\r\n", 0), 0u) << html;
    EXPECT_TRUE(has(html, "style=\"text-align:right\">This Year</div></div>\r\n"));
    // Period 1: all of last year (91) plus this year's first period (10); last year's first period 1.
    EXPECT_TRUE(has(html, cell("ui-block-a", "center", "1") + cell("ui-block-b", "right", num("101.00")) +
                              cell("ui-block-c", "right", num("1.00"))));
    EXPECT_TRUE(has(html, cell("ui-block-a", "center", "12") + cell("ui-block-b", "right", num("871.00")) +
                              cell("ui-block-c", "right", num("78.00"))));
    EXPECT_TRUE(has(html, cell("ui-block-a", "center", "13") + cell("ui-block-b", "right", num("1001.00")) +
                              cell("ui-block-c", "right", num("91.00")) + "</div><!-- /grid-b -->\r\n"));
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 4 + 13 * 3 + 1);
}

TEST_F(InfoPages, SalesGridShows12PeriodsAndTotalsOf13) {
    const std::string html = open().RenderSales().str();
    const auto cell = [](const char* block, const char* align, const std::string& text) {
        return std::string("<div class=\"") + block + "\"><div class=\"ui-bar ui-bar-c\" style=\"text-align:" + align +
               "\">" + text + "</div></div>\r\n";
    };
    EXPECT_TRUE(has(html, cell("ui-block-a", "center", "12") + cell("ui-block-b", "right", num("1200.50")) +
                              cell("ui-block-c", "right", num("12.00")) + cell("ui-block-a", "center", "Total Sales") +
                              cell("ui-block-b", "right", num("9106.50")) + cell("ui-block-c", "right", num("91.00")) +
                              "</div><!-- /grid-b -->\r\n"))
        << html;
    EXPECT_FALSE(has(html, "1300.50"));   // period 13 has no row of its own
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 4 + 13 * 3 + 1);
}

TEST_F(InfoPages, OpenOrderLinesAndTheirTotal) {
    const std::string html = open().RenderOpenOrders().str();
    const std::string date = FormatShortDate({2026, 3, 4});
    const std::string expected =
        "<tr><td>SO900001</td><td>" + date + "</td><td>PO-&lt;1&gt;</td><td>PAPER-A4</td><td>Copy paper</td>"
        "<td style=\"text-align:right\">" + num("4.0000") + "</td><td style=\"text-align:right\">" + num("123.46") +
        "</td><td>&nbsp;</td></tr>\r\n"
        "<tr><td>SO900001</td><td>" + date + "</td><td>PO-&lt;1&gt;</td><td>&nbsp;</td><td>Deliver &lt;am&gt;</td>"
        "<td style=\"text-align:right\">" + num("1.0000") + "</td><td style=\"text-align:right\">" + num("0.00") +
        "</td><td>002</td></tr>\r\n"
        "<tr><th>&nbsp;</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td style=\"text-align:right\">"
        "Total</td><td style=\"text-align:right\">" + num("123.46") + "</td><td>&nbsp;</td></tr>\r\n";
    EXPECT_EQ(html, expected);

    // The total is the sum of the cells as shown: 2.68 + 2.68 + 0.33.
    const std::string half = open("HALF01").RenderOpenOrders().str();
    EXPECT_EQ(std::count(half.begin(), half.end(), '\n'), 4) << half;
    EXPECT_NE(half.find("Total</td><td style=\"text-align:right\">" + num("5.69") + "</td>"), std::string::npos) << half;

    EXPECT_EQ(open("NONE01").RenderOpenOrders().str(),
              "<tr><th>&nbsp;</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td style=\"text-align:right\">"
              "Total</td><td style=\"text-align:right\">" + num("0.00") + "</td><td>&nbsp;</td></tr>\r\n");
}

TEST_F(InfoPages, ProductGroupsAveragesAndTheNetTotal) {
    const std::string html = open().RenderProducts().str();
    const auto right = [](const std::string& t) { return "<td style=\"text-align:right\">" + t + "</td>"; };
    // Groups in the database's order; items not in the inventory have no description.
    const std::string expected =
        "<tr><td>Invoice</td><td>B-UPPER</td><td></td>" + right(num("1.00")) + right(num("7.0000")) +
        right(num("7.00")) + "</tr>\r\n" +
        "<tr><td>Invoice</td><td>PAPER-A4</td><td>Copy Paper A4 80gsm (Ream)</td>" + right(num("5.00")) +
        right(num("30.1000")) + right(num("150.50")) + "</tr>\r\n" +
        "<tr><td>Invoice</td><td>SRV-HOUR</td><td>Technical Service (per Hour)</td>" + right(num("0.00")) +
        right("0.000") + right(num("40.00")) + "</tr>\r\n" +
        "<tr><td>Invoice</td><td>b-lower</td><td></td>" + right(num("1.00")) + right(num("5.0000")) +
        right(num("5.00")) + "</tr>\r\n" +
        "<tr><td>Credit</td><td>PAPER-A4</td><td>Copy Paper A4 80gsm (Ream)</td>" + right(num("1.00")) +
        right(num("30.0000")) + right(num("30.00")) + "</tr>\r\n" +
        "<tr><th>&nbsp;</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>" + right(num("172.50")) +
        "</tr>\r\n";
    EXPECT_EQ(html, expected);
}

TEST_F(InfoPages, TagsAndContactsWithTheirTags) {
    auto& page = open();
    EXPECT_EQ(page.RenderTags().str(),
              "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">&lt;VIP&gt;</a>\r\n"
              "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Alpha</a>\r\n");
    const std::string expected =
        "<tr><td>001</td><td>Bob &amp; Co</td><td><a href=\"tel:021 5\">021 5</a></td><td><a href=\"tel:083 5\">083 5</a>"
        "</td><td><a href=\"mailto:bob@x.test\">bob@x.test</a></td><td>021 6</td><td>Store &lt;1&gt;<br/><br/><br/><br/>"
        "<br/></td><td><a class=\"ui-btn ui-corner-all\" href=\"\" onclick=\"return SubmitClickConfirm(&#39;CONTACTLIST"
        "&#39;,&#39;0_001&#39;, true, &#39;&#39;);\">New Task</a></td></tr>\r\n"
        "<tr><td colspan=\"8\"><a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Beta</a>\r\n"
        "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Zed</a>\r\n</td></tr>\r\n"
        "<tr><td>002</td><td>Cy</td><td><a href=\"tel:\"></a></td><td><a href=\"tel:\"></a></td><td><a href=\"mailto:\">"
        "</a></td><td></td><td>Depot<br/><br/>Durban<br/><br/><br/></td><td><a class=\"ui-btn ui-corner-all\" href=\"\" "
        "onclick=\"return SubmitClickConfirm(&#39;CONTACTLIST&#39;,&#39;0_002&#39;, true, &#39;&#39;);\">New Task</a>"
        "</td></tr>\r\n"
        "<tr><td colspan=\"8\"></td></tr>\r\n";
    EXPECT_EQ(page.RenderContacts().str(), expected);

    // Demo data: the account tags of a demo customer, with a null and an empty contact code.
    EXPECT_EQ(open("ABE001").RenderTags().str(),
              "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Key account</a>\r\n"
              "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Newsletter</a>\r\n");
}

TEST_F(InfoPages, TheWholePageRendersWithEveryTag) {
    auto& page = open();
    page.onRender();
    const std::string html = page.renderBody().str();
    for (const char* part : {"Info &lt;Test&gt; &amp; Co&#39;s (INF001)", "Total Sales", "Credit Limit",
                             "Bob &amp; Co", "&lt;VIP&gt;", "Copy Paper A4 80gsm (Ream)", "PO-&lt;1&gt;"})
        EXPECT_TRUE(has(html, part)) << part;
    EXPECT_FALSE(has(html, "<VIP>"));
    EXPECT_FALSE(has(html, "Customer Note"));   // the note button is not shown
}

TEST_F(InfoPages, NewTaskSetsTheReturnPageBeforeTheKeyAndMovesToTheTaskPage) {
    auto& s = UserSession();
    {
        // Until the task page is installed: the notice, and nothing is created.
        auto& page = open();
        s.NoteID = "OLD";
        page.findControl("btnnewtask")->handleEvent("click", "");
        EXPECT_TRUE(has(lastAction(page), kNotAvailableYet));
        EXPECT_EQ(s.NoteID, "OLD");
        EXPECT_EQ(session->activePage(), &page);
    }
    app->pages().add("Tcrmtaskmaint", web::pageClass<StandIn>());
    const struct { const char* control; const char* arg; const char* contactCode; } cases[] = {
        {"btnnewtask", "", ""},
        {"ContactList", "0_002", "002"},
    };
    for (const auto& c : cases) {
        auto& page = open();
        page.onRender();
        page.renderBody();   // the contact links are rendered: the grid knows their codes
        s.CallForm = web::pageClass<OtherStandIn>();   // a stale page to return to
        s.ContactType = 2;
        s.ContactCode = "STALE";
        const std::string before = s.NoteID;
        page.findControl(c.control)->handleEvent("click", c.arg);
        EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<StandIn>()) << c.control;
        EXPECT_EQ(s.CallForm, web::pageClass<Tcrmcustomerinfo>()) << c.control;
        EXPECT_EQ(s.ContactType, 1) << c.control;
        EXPECT_EQ(s.ContactCode, c.contactCode) << c.control;
        EXPECT_TRUE(std::regex_match(s.NoteID, kGuidString)) << s.NoteID;
        EXPECT_NE(s.NoteID, before);
    }
    {
        // A contact code the page did not render is refused.
        auto& page = open();
        page.onRender();
        page.renderBody();
        s.ContactCode = "";
        page.findControl("ContactList")->handleEvent("click", "0_999");
        EXPECT_EQ(session->activePage(), &page);
        EXPECT_EQ(s.ContactCode, "");
    }
}

TEST_F(InfoPages, NewSalesOpportunityKeepsAContactOfThisAccountOnly) {
    auto& s = UserSession();
    app->pages().add("Tcrmsalesoppent", web::pageClass<StandIn>());
    // 002 is a contact of INF001; 777 is left over from another account.
    const struct { const char* contactCode; const char* kept; } cases[] = {{"777", ""}, {"002", "002"}};
    for (const auto& c : cases) {
        auto& page = open();
        s.CallForm = web::pageClass<OtherStandIn>();
        s.ContactType = 3;
        s.ContactCode = c.contactCode;
        page.findControl("btnsalesopp")->handleEvent("click", "");
        EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<StandIn>());
        EXPECT_EQ(s.ContactType, 1);
        EXPECT_EQ(s.ContactCode, c.kept) << c.contactCode;
        EXPECT_EQ(s.CallForm, web::pageClass<Tcrmcustomerinfo>());
        EXPECT_TRUE(std::regex_match(s.SalesID, kGuidString)) << s.SalesID;
    }
}

TEST_F(InfoPages, ButtonsMoveToTheirPagesOrShowTheNotice) {
    app->pages().add("Tcrmbudgetreport", web::pageClass<StandIn>());
    auto& page = open();
    page.findControl("btncustomerbudget")->handleEvent("click", "");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<StandIn>());

    auto& again = open();
    UserSession().CreateType = 0;
    again.findControl("btncustomercreate")->handleEvent("click", "");
    EXPECT_EQ(UserSession().CreateType, 1);
    EXPECT_TRUE(has(lastAction(again), kNotAvailableYet));
}

// "Customer Note" (a button the page does not show) opens the note page once it is installed: a
// page with its one file control, whose render is that control alone.
TEST_F(InfoPages, CustomerNoteOpensThePageWithItsFileControl) {
    auto& page = open();
    page.findControl("btnNote")->handleEvent("click", "");
    EXPECT_EQ(session->activePage(), &page);
    EXPECT_TRUE(has(lastAction(page), kNotAvailableYet)) << lastAction(page);

    app->pages().add("Tcrmcustomernote", web::pageClass<Tcrmcustomernote>());
    auto& again = open();
    again.findControl("btnNote")->handleEvent("click", "");
    auto* note = dynamic_cast<Tcrmcustomernote*>(session->activePage());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->title(), "Customer Note");
    EXPECT_EQ(note->findControl("IWFile1"), &note->IWFile1);
    const std::string html = note->renderBody().str();
    EXPECT_TRUE(has(html, "<input type=\"file\" data-upload=\"IWFile1\"")) << html;
    EXPECT_FALSE(has(html, "<button")) << html;
    EXPECT_EQ(UserSession().CustomerNo, "INF001");   // the customer stays chosen
}

// ---- the supplier information page ----

TEST_F(InfoPages, SupplierLabelsDetailsAndTags) {
    UserSession().Supplier = "SUP901";
    auto& page = show<TcrmSupplierInfo>();
    EXPECT_TRUE(has(label(page, "lblname"), ">Bolts &lt;&amp;&gt; Nuts (SUP901)</span>"));
    EXPECT_TRUE(has(label(page, "lbldeladdress"), ">Yard &lt;9&gt;<br/><br/><br/><br/><br/></span>"));
    EXPECT_TRUE(has(label(page, "lblcontact"), "<br/>Cell: <a href=\"tel:082 9\">082 9</a><br/>"));
    const std::string info = page.RenderInfo().str();
    for (const char* part : {">Importer</div>", ">US Dollar</div>", ">No</div>", ">Region</div></div>\r\n<div class=\"ui-block-b\">"
                             "<div class=\"ui-bar ui-bar-c\" style=\"text-align:left\">North</div>"})
        EXPECT_TRUE(has(info, part)) << part << "\n" << info;
    EXPECT_EQ(page.RenderTags().str(), "<a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Beta</a>\r\n");
}

TEST_F(InfoPages, SupplierPurchasesShowAndTotalTwelvePeriodsOnly) {
    UserSession().Supplier = "SUP901";
    const std::string html = show<TcrmSupplierInfo>().RenderPurchases().str();
    const auto cell = [](const char* block, const char* align, const std::string& text) {
        return std::string("<div class=\"") + block + "\"><div class=\"ui-bar ui-bar-c\" style=\"text-align:" + align +
               "\">" + text + "</div></div>\r\n";
    };
    EXPECT_TRUE(has(html, cell("ui-block-a", "center", "12") + cell("ui-block-b", "right", num("120.00")) +
                              cell("ui-block-c", "right", num("12.00")) + cell("ui-block-a", "center", "Total Sales") +
                              cell("ui-block-b", "right", num("780.00")) + cell("ui-block-c", "right", num("78.00")) +
                              "</div><!-- /grid-b -->\r\n"))
        << html;
    EXPECT_FALSE(has(html, "999"));
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 4 + 13 * 3 + 1);
}

TEST_F(InfoPages, SupplierProductsAndContacts) {
    UserSession().Supplier = "SUP901";
    auto& page = show<TcrmSupplierInfo>();
    const auto right = [](const std::string& t) { return "<td style=\"text-align:right\">" + t + "</td>"; };
    EXPECT_EQ(page.RenderProducts().str(),
              "<tr><th>Invoice</th><td>PAPER-A4</td><td>Copy Paper A4 80gsm (Ream)</td>" + right(num("10.00")) +
                  right(num("40.0000")) + right(num("400.00")) + "</tr>\r\n" +
                  "<tr><th>Credit</th><td>PAPER-A4</td><td>Copy Paper A4 80gsm (Ream)</td>" + right(num("2.00")) +
                  right(num("40.0000")) + right(num("80.00")) + "</tr>\r\n" +
                  "<tr><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>" +
                  right(num("320.00")) + "</tr>\r\n");
    // The contact with an empty code is not shown; the rows have seven cells and no New Task link.
    EXPECT_EQ(page.RenderContact().str(),
              "<tr><td>C1</td><td>Cal &lt;C&gt;</td><td><a href=\"tel:011 7\">011 7</a></td><td><a href=\"tel:082 7\">"
              "082 7</a></td><td><a href=\"mailto:cal@x.test\">cal@x.test</a></td><td>011 8</td><td>Depot &lt;D&gt;<br/>"
              "1 Road<br/><br/>Town<br/><br/><br/></td></tr>\r\n"
              "<tr><td colspan=\"7\"><a href=\"#\" class=\"ui-btn ui-mini ui-btn-inline\">Alpha</a>\r\n</td></tr>\r\n");
}

TEST_F(InfoPages, SupplierNewTaskIsForTheSupplierAndReturnsToItsPage) {
    auto& s = UserSession();
    app->pages().add("Tcrmtaskmaint", web::pageClass<StandIn>());
    s.Supplier = "SUP901";
    auto& page = show<TcrmSupplierInfo>();
    s.CallForm = web::pageClass<OtherStandIn>();
    s.ContactCode = "STALE";
    page.findControl("btnnewtask")->handleEvent("click", "");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<StandIn>());
    EXPECT_EQ(s.ContactType, 3);
    EXPECT_EQ(s.ContactCode, "");
    EXPECT_EQ(s.CallForm, web::pageClass<TcrmSupplierInfo>());
    EXPECT_TRUE(std::regex_match(s.NoteID, kGuidString)) << s.NoteID;
}

// ---- the customer product sales page ----

TEST_F(InfoPages, ProductSalesOfARange) {
    UserSession().CustomerNo = "INF001";
    auto& page = show<Tcrmcustomerproduct>();
    const auto range = [&page](const char* from, const char* to) {
        dynamic_cast<web::Edit&>(*page.findControl("edtItemStart")).setText(from);
        dynamic_cast<web::Edit&>(*page.findControl("edtItemEnd")).setText(to);
        page.findControl("btnSearch")->handleEvent("click", "");
        return page.RenderProductSales().str();
    };
    const auto right = [](const std::string& t) { return "<td style=\"text-align:right\">" + t + "</td>"; };
    const auto totalRow = [&](const std::string& total) {
        return "<tr><th>&nbsp;</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>"
               "<td>&nbsp;</td>" + right(num(total)) + "</tr>\r\n";
    };
    // The first render: both edits empty, only the empty item code is in the range.
    EXPECT_EQ(page.RenderProductSales().str(), totalRow("0.00"));

    const std::string paper = "<td>PAPER-A4</td><td>Copy Paper A4 80gsm (Ream)</td>";
    const std::string feb = "<td>" + FormatShortDate({2026, 2, 1}) + "</td>";
    const std::string expected =
        "<tr><th>Credit</th><td>CR900001</td><td>" + FormatShortDate({2026, 1, 10}) + "</td>" + paper +
        right(num("1.00")) + right(num("30.0000")) + right(num("30.00")) + "</tr>\r\n" +
        "<tr><th>Invoice</th><td>IN900001</td>" + feb + paper + right(num("3.00")) + right(num("33.3333")) +
        right(num("100.00")) + "</tr>\r\n" +
        "<tr><th>Invoice</th><td>IN900001</td>" + feb + paper + right(num("2.00")) + right(num("25.2500")) +
        right(num("50.50")) + "</tr>\r\n" + totalRow("120.50");
    EXPECT_EQ(range("p", "q"), expected);                 // typed in lower case, compared in upper case
    EXPECT_EQ(range("PAPER-A4", "PAPER-A4"), expected);   // both ends belong to the range

    // Binary order: "b-lower" lies after "C", so neither range finds it.
    EXPECT_EQ(range("a", "c"), range("A", "C"));
    EXPECT_TRUE(has(range("a", "c"), "<td>B-UPPER</td>"));
    EXPECT_FALSE(has(range("a", "c"), "b-lower"));
    EXPECT_TRUE(has(range("SRV", "SRW"), right("0.000")));   // a quantity of 0
    for (const auto& [from, to] : {std::pair{"S", ""}, std::pair{"Z", "A"}, std::pair{"' OR 1=1 --", "'"}})
        EXPECT_EQ(range(from, to), totalRow("0.00")) << from << " to " << to;
}

TEST_F(InfoPages, ProductSalesReturnsToTheInformationPage) {
    app->pages().add<Tcrmcustomerinfo>();
    UserSession().CustomerNo = "INF001";
    auto& page = show<Tcrmcustomerproduct>();
    page.findControl("btnReturn")->handleEvent("click", "");
    EXPECT_EQ(session->activePage()->pageClass(), web::pageClass<Tcrmcustomerinfo>());
}

}  // namespace

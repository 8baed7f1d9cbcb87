// The report menu, the customer budget report and the customer sheet, printed from the demo
// databases and read back with pdftotext.
#include "budget_values.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/choice.h"
#include "platform/web/escape.h"
#include "reports_fixture.h"
#include "session/connection_helpers.h"

#include <cmath>
#include <cstdio>

using namespace reports_test;

namespace {

std::string money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::round(v * 100) / 100);
    std::string digits = buf, out;
    const auto dot = digits.find('.');
    const bool negative = digits[0] == '-';
    const std::string whole = digits.substr(negative ? 1 : 0, dot - (negative ? 1 : 0));
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return (negative ? "-" : "") + out + digits.substr(dot);
}

class ReportPages : public ReportsTest {
protected:
    double accountingNumber(const std::string& sql) {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, sql};
        q.open();
        return q.field(0).asDouble();
    }
};

TEST(ReportWeek, EndsOnTheSundayOfTheMondayToSundayWeek) {
    const std::pair<data::Date, data::Date> cases[] = {
        {{2026, 12, 14}, {2026, 12, 20}},   // Monday
        {{2026, 12, 17}, {2026, 12, 20}},   // Thursday
        {{2026, 12, 20}, {2026, 12, 20}},   // Sunday
        {{2026, 12, 31}, {2027, 1, 3}},     // across the year
    };
    for (const auto& [day, sunday] : cases) EXPECT_EQ(EndOfWeek(day), sunday) << day.year << "-" << day.month << "-" << day.day;
}

TEST(ReportTopN, IsABoundedWholeNumber) {
    EXPECT_EQ(ParseTopN("20"), 20);
    EXPECT_EQ(ParseTopN(" 5 "), 5);
    EXPECT_EQ(ParseTopN("100"), 100);
    for (const char* bad : {"", "0", "-3", "101", "1+1", "2.5", "abc", "20; x", "99999999999"})
        EXPECT_FALSE(ParseTopN(bad)) << bad;
}

TEST_F(ReportPages, CallListHoldsTheUsersOpenTasksOfThisWeek) {
    auto& page = open<Tcrmreports>("admin");
    const auto pdf = click(page, "btncalllist");
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.filename().string().rfind("calllist_", 0), 0u);
    const std::string text = reporttest::pdfText(pdf);
    EXPECT_TRUE(has(text, kHostileCompany)) << text;
    for (const char* shown : {"Call List", "Aberdeen Office Supplies", "Quarterly call about paper", "Bright Star Trading",
                              "Follow up the chair quotation (overdue)", "Open tasks: 2"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    for (const char* hidden : {"lunch with", "first call", "new logistics contact", "Campaign call"})
        EXPECT_FALSE(has(text, hidden)) << hidden;
    EXPECT_EQ(reporttest::pageCount(pdf), 1);

    // A prospect's task names the prospect; another user's private task is never listed.
    auto& other = open<Tcrmreports>("sales1");
    const std::string sales = reporttest::pdfText(click(other, "btncalllist"));
    EXPECT_TRUE(has(sales, "Campaign follow-up with")) << sales;
    EXPECT_TRUE(has(sales, "Quote \"Double\" & 'Single' Ltd")) << sales;
    EXPECT_FALSE(has(sales, "Private call"));
    EXPECT_FALSE(has(sales, "Present the hardware quotation"));   // a week ahead
}

TEST_F(ReportPages, OrderRegularityGroupsTheSameDocumentsByCategoryOrSalesCode) {
    const std::string where =
        " FROM HistoryHeader A LEFT OUTER JOIN CustomerMaster B ON B.CustomerCode = A.CustomerCode WHERE "
        "A.CustomerCode >= '' AND A.CustomerCode <= 'ZZZZZZ' AND A.DocumentType >= 3 AND A.DocumentType <= 4 AND "
        "B.Blocked <> 1";
    const int documents = static_cast<int>(accountingNumber("SELECT COUNT(*)" + where));
    const double net = accountingNumber("SELECT SUM(CASE WHEN A.DocumentType = 4 THEN -A.Total ELSE A.Total END)" + where);
    ASSERT_GT(documents, 0);

    auto& page = open<Tcrmreports>("admin");
    const std::string byCategory = reporttest::pdfText(click(page, "btnCustomerOrder"));
    const std::string bySalesCode = reporttest::pdfText(click(page, "btnSalesCodeOrder"));
    EXPECT_TRUE(has(byCategory, "Customer Order Regularity by Category"));
    EXPECT_TRUE(has(bySalesCode, "Customer Order Regularity by Sales Code"));
    EXPECT_TRUE(has(bySalesCode, "Sales code S02"));
    for (const auto* text : {&byCategory, &bySalesCode}) {
        EXPECT_TRUE(has(*text, "Grand total of " + std::to_string(documents) + " documents")) << *text;
        EXPECT_TRUE(has(*text, money(net))) << money(net) << "\n" << *text;
        EXPECT_TRUE(has(*text, kHostileCompany));
        EXPECT_TRUE(has(*text, "O'Brien's Bakery"));
    }
}

TEST_F(ReportPages, OrderRegularityPrintsOnlyTheCustomersOfTheUsersRule) {
    // sales1 sees the customers with a delivery address of its sales code S02 (mode 2), service1
    // all but HIG001 (mode 1, ACTVALID).
    const std::string where =
        " FROM HistoryHeader A LEFT OUTER JOIN CustomerMaster B ON B.CustomerCode = A.CustomerCode WHERE "
        "A.DocumentType >= 3 AND A.DocumentType <= 4 AND B.Blocked <> 1";
    const std::string ofS02 = " AND A.CustomerCode IN (SELECT CustomerCode FROM DeliveryAddresses WHERE SalesmanCode = 'S02')";
    const std::string notS02 = " AND A.CustomerCode NOT IN (SELECT CustomerCode FROM DeliveryAddresses WHERE SalesmanCode = 'S02')";
    const struct { const char* user; std::string shown, hidden; } cases[] = {
        {"sales1", ofS02, notS02},
        {"service1", " AND A.CustomerCode <> 'HIG001'", " AND A.CustomerCode = 'HIG001'"},
    };
    for (const auto& c : cases) {
        const int documents = static_cast<int>(accountingNumber("SELECT COUNT(*)" + where + c.shown));
        ASSERT_GT(accountingNumber("SELECT COUNT(*)" + where + c.hidden), 0) << c.user << ": no hidden document to test";
        auto& page = open<Tcrmreports>(c.user);
        for (const char* button : {"btnCustomerOrder", "btnSalesCodeOrder"}) {
            const std::string text = reporttest::pdfText(click(page, button));
            EXPECT_TRUE(has(text, "Grand total of " + std::to_string(documents) + " documents")) << c.user << "\n" << text;
        }
    }
    EXPECT_FALSE(has(reporttest::pdfText(click(open<Tcrmreports>("service1"), "btnCustomerOrder")), "Highveld Logistics"));
}

TEST_F(ReportPages, AccumulatedBudgetSumsTheBudgetsOfTheUsersSalesCode) {
    // The totals of the budget rows of S02 that have their REP rows, from the figures the demo
    // data filled in: months 1 to 12 of THISYEAR and ACTUALTHIS.
    double budget = 0, actual = 0;
    login("sales1");
    OpenCRMConnection();
    data::Query q{UserSession().qorcrm,
                  "SELECT A.CUSTOMER, A.ITEMCODE FROM CUSTOMERBUDGET A JOIN REPCUSTOMERS B ON B.CUSTOMERCODE = A.CUSTOMER "
                  "JOIN REPITEMCODE C ON C.ITEMCODE = A.ITEMCODE WHERE B.SALESCODE = 'S02' AND B.CATEGORY BETWEEN -1 AND 99 "
                  "AND C.ICCODE BETWEEN '000' AND '999'"};
    q.open();
    int rows = 0;
    for (; !q.eof(); q.next()) {
        // Only the customers of sales1's rule (mode 2: a delivery address of S02) are printed.
        if (!IsCustomerOfSalesman("S02", q["CUSTOMER"].asString())) continue;
        ++rows;
        for (int m = 1; m <= 12; ++m) {
            budget += crmdb::budgetValue(q["CUSTOMER"].asString(), q["ITEMCODE"].asString(), 0, m);
            actual += crmdb::budgetValue(q["CUSTOMER"].asString(), q["ITEMCODE"].asString(), 3, m);
        }
    }
    q.close();
    ASSERT_GT(rows, 0);

    auto& page = open<Tcrmreports>("sales1");
    const auto pdf = click(page, "btnaccbudget");
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.filename().string().rfind("budget_S02", 0), 0u);
    const std::string text = reporttest::pdfText(pdf);
    EXPECT_TRUE(has(text, "Sales code S02")) << text;
    EXPECT_TRUE(has(text, "O'Brien's Bakery"));
    EXPECT_FALSE(has(text, "ABE001"));   // another sales code
    EXPECT_FALSE(has(text, "GRE001"));   // no REPCUSTOMERS row
    EXPECT_TRUE(has(text, money(budget))) << money(budget) << "\n" << text;
    EXPECT_TRUE(has(text, money(actual))) << money(actual);

    // A user without a sales code: the empty code, and the name runs straight into the time stamp.
    auto& none = open<Tcrmreports>("service1");
    const auto empty = click(none, "btnaccbudget");
    ASSERT_FALSE(empty.empty());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(empty.filename().string()[7]))) << empty;
}

TEST_F(ReportPages, AMissingLayoutIsToldAndOffersNothing) {
    const fs::path layout = kDir / "wwwroot" / "files" / "reports" / "calllist.fr3";
    fs::rename(layout, layout.string() + ".away");
    auto& page = open<Tcrmreports>("admin");
    try {
        click(page, "btncalllist");
        ADD_FAILURE() << "no error";
    } catch (const web::UserError& e) {
        EXPECT_STREQ(e.what(), "The report layout calllist.fr3 is missing.");
    }
    fs::rename(layout.string() + ".away", layout);
    EXPECT_TRUE(pdfs().empty());
}

TEST_F(ReportPages, TwoPrintsInOneSecondKeepTheirOwnFiles) {
    auto& page = open<Tcrmreports>("admin");
    const auto first = click(page, "btncalllist");
    const auto second = click(page, "btncalllist");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first));
}

TEST_F(ReportPages, CustomerSheetOfTheCurrentCustomer) {
    login("admin");
    UserSession().CustomerNo = "OBR001";
    auto& page = open<Tcrmrepcustinfo>("admin");
    const auto pdf = click(page, "btnreport");
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.filename().string().rfind("OBR001_", 0), 0u);
    const std::string text = reporttest::pdfText(pdf);
    for (const char* shown : {"Customer Information", "OBR001", "O'Brien's Bakery", "Orla O'Brien", "Contacts", "Product sales",
                              "Product Graph by value (top 20)"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    EXPECT_TRUE(has(text, kHostileCompany));
    EXPECT_FALSE(has(text, "Private call"));   // sales1's private task

    // A customer outside the user's rule is not printed: HIG001 is hidden from service1.
    login("service1");
    UserSession().CustomerNo = "HIG001";
    auto& outside = open<Tcrmrepcustinfo>("service1");
    try {
        click(outside, "btnreport");
        ADD_FAILURE() << "HIG001 printed for service1";
    } catch (const web::UserError& e) {
        EXPECT_STREQ(e.what(), "This customer is not available to you.");
    }

    // Its own user sees the private task; by quantity the graph says so.
    UserSession().CustomerNo = "OBR001";
    auto& own = open<Tcrmrepcustinfo>("sales1");
    dynamic_cast<web::CheckBox*>(own.findControl("cbgraphqty"))->setChecked(true);
    const std::string mine = reporttest::pdfText(click(own, "btnreport"));
    EXPECT_TRUE(has(mine, "Tasks"));
    EXPECT_TRUE(has(mine, "Private call to O'Brien's about the \"special\" order")) << mine;
    EXPECT_TRUE(has(mine, "Product Graph by Quantities"));
}

TEST_F(ReportPages, CustomerSheetRefusesATopNThatIsNoBoundedNumber) {
    login("admin");
    UserSession().CustomerNo = "OBR001";
    auto& page = open<Tcrmrepcustinfo>("admin");
    dynamic_cast<web::Edit*>(page.findControl("edttopn"))->setText("1+1");
    EXPECT_THROW(click(page, "btnreport"), web::UserError);
    EXPECT_TRUE(pdfs().empty());
}

TEST_F(ReportPages, CustomerBudgetReportOfTheCurrentCustomer) {
    login("sales1");
    UserSession().CustomerNo = "OBR001";
    auto& page = open<Tcrmbudgetreport>("sales1");
    auto edit = [&](const char* name) { return dynamic_cast<web::Edit*>(page.findControl(name)); };
    EXPECT_EQ(edit("edtcustomerstart")->text(), "OBR001");
    EXPECT_EQ(edit("edtcustomerend")->text(), "OBR001");
    EXPECT_EQ(edit("edtproductend")->text(), "ZZZZZZZZZZZZZZ");

    // A search shows its rows 10 a page.
    edit("edtproductsearch")->setText("e");
    page.findControl("btnsearchproduct")->handleEvent("click", "");
    ASSERT_GT(page.itemRows().size(), 10u);
    std::string grid = page.unknownTag("ITEMGRID").str();
    EXPECT_TRUE(has(grid, "Page 1 of ")) << grid;
    EXPECT_TRUE(has(grid, web::escapeHtml(page.itemRows()[9].first)));
    EXPECT_FALSE(has(grid, ">" + web::escapeHtml(page.itemRows()[10].first) + "<br>"));
    page.findControl("itemgrid")->handleEvent("click", "3_1");
    grid = page.unknownTag("ITEMGRID").str();
    EXPECT_TRUE(has(grid, "Page 2 of ")) << grid;
    EXPECT_TRUE(has(grid, ">" + web::escapeHtml(page.itemRows()[10].first) + "<br>"));

    // The item search fills the range.
    edit("edtproductsearch")->setText("copy paper a4");
    page.findControl("btnsearchproduct")->handleEvent("click", "");
    ASSERT_FALSE(page.itemRows().empty());
    EXPECT_EQ(page.itemRows().front().first, "PAPER-A4");
    page.unknownTag("ITEMGRID");
    page.findControl("itemgrid")->handleEvent("click", "1_PAPER-A4");
    page.findControl("itemgrid")->handleEvent("click", "2_PAPER-A4");
    EXPECT_EQ(edit("edtproductstart")->text(), "PAPER-A4");
    EXPECT_EQ(edit("edtproductend")->text(), "PAPER-A4");

    edit("edtproductstart")->setText("paper-a4");
    edit("edtproductend")->setText("paper-a4");
    const auto pdf = click(page, "btnreport");
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(edit("edtproductstart")->text(), "PAPER-A4");   // upper-cased
    const std::string text = reporttest::pdfText(pdf);
    EXPECT_TRUE(has(text, "Customer Budget Report: This Year (Sales)")) << text;
    EXPECT_TRUE(has(text, "OBR001"));
    EXPECT_TRUE(has(text, "PAPER-A4"));
    double year = 0;
    for (int m = 1; m <= 12; ++m) year += crmdb::budgetValue("OBR001", "PAPER-A4", 0, m);
    EXPECT_TRUE(has(text, money(year))) << money(year) << "\n" << text;

    // OBR001 has no future budget: a message and no file.
    dynamic_cast<web::ComboBox*>(page.findControl("cbvalues"))->setSelectedIndex(2);
    page.pendingActions().clear();
    EXPECT_TRUE(click(page, "btnreport").empty());
    EXPECT_TRUE(has(page.pendingActions().list().back().dump(), "No budgets found for the requested item code"));
}

}  // namespace

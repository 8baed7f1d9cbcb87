// The report menu, the customer budget report and the customer sheet, printed from the demo
// databases and read back with pdftotext.
#include "budget_values.h"
#include "library/account_access.h"
#include "library/display_formats.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/web/controls/choice.h"
#include "platform/web/markup/escape.h"
#include "reports_fixture.h"
#include "session/session_state.h"

#include <Poco/String.h>

#include <cmath>
#include <cstdio>

using namespace reports_test;

namespace {

using reporttest::money;

// Fixture adding a scalar query against the accounting ODBC source, used to compute the figures a
// report must print.
class ReportPages : public ReportsTest {
protected:
    // Opens a fresh connection per call and returns the first column of the first row as a double;
    // the SQL must yield at least one row.
    double accountingNumber(const std::string& sql) {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, sql};
        q.open();
        return q.field(0).asDouble();
    }
};

// Weeks run Monday to Sunday: a Sunday is its own week end, and 2026-12-31, a Thursday, ends on
// 2027-01-03.
TEST(ReportWeek, EndsOnTheSundayOfTheMondayToSundayWeek) {
    const std::pair<data::Date, data::Date> cases[] = {
        {{2026, 12, 14}, {2026, 12, 20}},   // Monday
        {{2026, 12, 17}, {2026, 12, 20}},   // Thursday
        {{2026, 12, 20}, {2026, 12, 20}},   // Sunday
        {{2026, 12, 31}, {2027, 1, 3}},     // across the year
    };
    for (const auto& [day, sunday] : cases) EXPECT_EQ(EndOfWeek(day), sunday) << day.year << "-" << day.month << "-" << day.day;
}

// ParseTopN accepts only a whole number from 1 to 100, with surrounding spaces allowed; zero,
// negatives, 101, expressions, decimals, trailing text and values too large for an int are
// refused.
TEST(ReportTopN, IsABoundedWholeNumber) {
    EXPECT_EQ(ParseTopN("20"), 20);
    EXPECT_EQ(ParseTopN(" 5 "), 5);
    EXPECT_EQ(ParseTopN("100"), 100);
    for (const char* bad : {"", "0", "-3", "101", "1+1", "2.5", "abc", "20; x", "99999999999"})
        EXPECT_FALSE(ParseTopN(bad)) << bad;
}

// The call list is printed for admin, then its text is checked for what must and must not show.
TEST_F(ReportPages, CallListHoldsTheUsersOpenTasksOfThisWeek) {
    auto& page = open<Tcrmreports>("admin");
    const auto pdf = click(page, "btncalllist");
    ASSERT_FALSE(pdf.empty());
    // rfind with position 0 only matches at the start, so this is a prefix test on the file name.
    EXPECT_EQ(pdf.filename().string().rfind("calllist_", 0), 0u);
    const std::string text = reporttest::pdfText(pdf);
    EXPECT_TRUE(has(text, kHostileCompany)) << text;
    for (const char* shown : {"Call List", "Aberdeen Office Supplies", "Quarterly call about paper", "Bright Star Trading",
                              "Follow up the chair quotation (overdue)", "Open tasks: 2"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    for (const char* hidden : {"lunch with", "first call", "new logistics contact", "Campaign call"})
        EXPECT_FALSE(has(text, hidden)) << hidden;
    EXPECT_EQ(reporttest::pageCount(pdf), 1);

    // Line by line: each open task of the user up to the end of the week, in order of date and time,
    // under its date with the first word of its subject; then their count.
    OpenCRMConnection();
    // The expected tasks are read with the filters the list applies: open, not private, user 1,
    // action date up to this week's Sunday, in date and time order.
    data::Query tasks{UserSession().qorcrm, "SELECT ACTIONDATE, SUBJECT FROM TASKS WHERE OPENCLOSED = 1 AND PRIVATE <> 1 AND "
                                            "USERID = 1 AND ACTIONDATE <= :DateEnd ORDER BY ACTIONDATE, STARTTIME"};
    tasks.param("DateEnd", EndOfWeek(data::Date::today())).open();
    const auto printed = reporttest::lines(text);
    // at moves past each line found, so the tasks must be printed in the query's order, not just
    // somewhere in the text.
    size_t at = 0;
    int count = 0;
    for (; !tasks.eof(); tasks.next(), ++count) {
        const std::string day = FormatShortDate(tasks["ACTIONDATE"].asDate());   // as the pages show it
        const std::string subject = tasks["SUBJECT"].asString();
        // findLine gives the index of the first line from at that holds all the parts, or a
        // negative value; only the subject's first word is sought (the whole subject when it has
        // no space), as the layout may cut it.
        const long found = reporttest::findLine(printed, at, {day, subject.substr(0, subject.find(' '))});
        ASSERT_GE(found, 0) << day << " " << subject << "\n" << text;
        at = static_cast<size_t>(found) + 1;
    }
    tasks.close();
    // The count line must come after the last task line.
    EXPECT_GE(reporttest::findLine(printed, at, {"Open tasks: " + std::to_string(count)}), 0) << text;

    // A prospect's task names the prospect; another user's private task is never listed.
    auto& other = open<Tcrmreports>("sales1");
    const std::string sales = reporttest::pdfText(click(other, "btncalllist"));
    EXPECT_TRUE(has(sales, "Campaign follow-up with")) << sales;
    EXPECT_TRUE(has(sales, "Quote \"Double\" & 'Single' Ltd")) << sales;
    EXPECT_FALSE(has(sales, "Private call"));
    // Running as sales1 checks the other side: a prospect's task shows the prospect's name, and
    // private tasks of other users stay out.
    EXPECT_FALSE(has(sales, "Present the hardware quotation"));   // a week ahead
}

// A campaign activity's task coded like a customer the user may not see: the call list shows the
// task, and nothing of the customer (its name, contact or telephone).
TEST_F(ReportPages, CallListShowsNoCustomerForACampaignTaskOfAHiddenCustomersCode) {
    // Each user is paired with a customer code that user's access rule hides, and with the USERID
    // the planted task is given.
    const struct {
        const char* user;
        int userId;
        const char* code;
    } cases[] = {{"service1", 3, "HIG001"}, {"sales1", 2, "FRE001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        auto& page = open<Tcrmreports>(c.user);
        // Checked up front so the test fails plainly if the demo data no longer hides the code
        // from this user.
        ASSERT_FALSE(CustomerAccess::ForSession().Shows(c.code));
        std::vector<std::string> hidden;
        {
            data::OdbcConnection a;
            a.settings.dataSource = accountingString;
            data::Query q{a, "SELECT A.CustomerDesc, B.Contact, B.Telephone FROM CustomerMaster A JOIN DeliveryAddresses B "
                             "ON B.CustomerCode = A.CustomerCode WHERE A.CustomerCode = :CODE AND B.CustDelivCode = ''"};
            q.param("CODE", std::string(c.code)).open();
            ASSERT_FALSE(q.eof()) << c.code;
            // Collects the customer's name, contact and telephone, trimmed, skipping null or blank
            // fields.
            for (size_t i = 0; i < q.fieldCount(); ++i)
                if (!q.field(i).isNull() && !Poco::trim(q.field(i).asString()).empty())
                    hidden.push_back(Poco::trim(q.field(i).asString()));
        }
        // All three must be present; otherwise the absence checks below would prove nothing.
        ASSERT_EQ(hidden.size(), 3u);
        OpenCRMConnection();
        {
            // The planted task carries the hidden code as its ACCOUNT, with the contact type of
            // the campaign tasks (99) and today's dates, so it falls into this week's list.
            data::Query q{UserSession().qorcrm,
                          "INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, CONTACTCODE, SUBJECT, "
                          "ENTRYDATE, ACTIONDATE, OPENCLOSED, PRIVATE) VALUES (:ID, 2, :USERID, :USERID, :CODE, 99, '', "
                          "'Planted campaign call', CURRENT_DATE, CURRENT_DATE, 1, 0)",
                          UserSession().TransWriteSep};
            // Appending the user id to the prefix gives each case its own NOTEID, e.g.
            // ...00000000003 for service1.
            q.param("ID", std::string("F7000000-0000-4000-8000-00000000000") + std::to_string(c.userId))
                .param("USERID", c.userId)
                .param("CODE", std::string(c.code))
                .execute();
            // Committed before printing, because the report reads the task through its own query.
            UserSession().TransWriteSep.commit();
        }
        const std::string text = reporttest::pdfText(click(page, "btncalllist"));
        EXPECT_TRUE(has(text, "Planted campaign call")) << text;
        // The task's subject prints, but none of the customer's own values may appear anywhere on
        // the page.
        for (const auto& part : hidden) EXPECT_FALSE(has(text, part)) << part << "\n" << text;
    }
}

// Both groupings print the same documents, so the grand count and net total must match the
// accounting data in each.
TEST_F(ReportPages, OrderRegularityGroupsTheSameDocumentsByCategoryOrSalesCode) {
    const std::string where =
        " FROM HistoryHeader A LEFT OUTER JOIN CustomerMaster B ON B.CustomerCode = A.CustomerCode WHERE "
        "A.CustomerCode >= '' AND A.CustomerCode <= 'ZZZZZZ' AND A.DocumentType >= 3 AND A.DocumentType <= 4 AND "
        "B.Blocked <> 1";
    const int documents = static_cast<int>(accountingNumber("SELECT COUNT(*)" + where));
    // Documents of type 4 count negatively in the net, as the report totals them.
    const double net = accountingNumber("SELECT SUM(CASE WHEN A.DocumentType = 4 THEN -A.Total ELSE A.Total END)" + where);
    // A zero count would make the grand total check hollow.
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

// Each customer's documents under its heading, and after them how regularly it orders: the number
// of orders (invoices), the first and the last, the days between them on average, and a mark when
// the last is more than oldCustomer (365) days ago.
TEST_F(ReportPages, OrderRegularityShowsHowOftenEachCustomerOrders) {
    // The trailing space lets GROUP BY and further AND conditions be appended directly.
    const std::string from =
        " FROM HistoryHeader A LEFT OUTER JOIN CustomerMaster B ON B.CustomerCode = A.CustomerCode WHERE "
        "A.CustomerCode >= '' AND A.CustomerCode <= 'ZZZZZZ' AND A.DocumentType >= 3 AND A.DocumentType <= 4 AND "
        "B.Blocked <> 1 ";
    data::OdbcConnection c;
    c.settings.dataSource = accountingString;
    // One row per customer: its name, the count and first and last dates of its type 3 documents,
    // and its category; ordered by category then code, the order in which the report prints them.
    data::Query customers{c, "SELECT A.CustomerCode, MAX(B.CustomerDesc), SUM(CASE WHEN A.DocumentType = 3 THEN 1 ELSE 0 END), "
                             "MIN(CASE WHEN A.DocumentType = 3 THEN A.DocumentDate END), MAX(CASE WHEN A.DocumentType = 3 THEN "
                             "A.DocumentDate END), MIN(B.Category)" + from + "GROUP BY A.CustomerCode ORDER BY 6, 1"};
    customers.open();
    // Dates print as the pages show them: the server's short date.
    const auto day = [](const std::string& iso) {
        return FormatShortDate(data::Date{std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2))});
    };
    const auto serial = [](const std::string& iso) {
        return data::Date{std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2))}.days();
    };

    auto& page = open<Tcrmreports>("admin");
    const std::string text = reporttest::pdfText(click(page, "btnCustomerOrder"));
    const auto printed = reporttest::lines(text);
    EXPECT_TRUE(has(text, "customers without an order for more than 365 days are marked")) << text;
    size_t at = 0;
    int checked = 0;
    for (; !customers.eof(); customers.next(), ++checked) {
        const std::string code = customers.field(0).asString(), name = customers.field(1).asString();
        const int orders = customers.field(2).asInteger();
        // The customer's heading is sought from the end of the previous customer's block, which
        // enforces the print order.
        const long heading = reporttest::findLine(printed, at, {code, name});
        ASSERT_GE(heading, 0) << code << "\n" << text;
        // Each document of the customer must print after the heading with its number and signed
        // total.
        data::Query docs{c, "SELECT A.DocumentNumber, CASE WHEN A.DocumentType = 4 THEN -A.Total ELSE A.Total END" + from +
                                "AND A.CustomerCode = :CODE"};
        docs.param("CODE", code).open();
        for (; !docs.eof(); docs.next())
            EXPECT_GE(reporttest::findLine(printed, static_cast<size_t>(heading),
                                           {docs.field(0).asString(), reporttest::money(docs.field(1).asDouble())}),
                      0)
                << code << " " << docs.field(0).asString();
        // The footer reads e.g. "OBR001: 1 order", or with more orders "...: 4 orders, first ...,
        // last ..."; dates only appear when there is an order.
        std::string summary = code + ": " + std::to_string(orders) + (orders == 1 ? " order" : " orders");
        if (orders > 0) {
            const std::string first = customers.field(3).asString(), last = customers.field(4).asString();
            summary += ", first " + day(first) + ", last " + day(last);
        }
        const long footer = reporttest::findLine(printed, static_cast<size_t>(heading), {summary});
        ASSERT_GE(footer, 0) << summary << "\n" << text;
        // The line after the footer holds the average and the old-customer mark.
        const std::string next = printed[static_cast<size_t>(footer) + 1];
        // The average spreads the days between first and last order over the gaps between orders:
        // 91 days and 3 orders give 91 / 2 = 45.5; a whole result such as 30.0 prints as 30.
        if (orders > 1) {
            const double days = static_cast<double>(serial(customers.field(4).asString()) - serial(customers.field(3).asString())) /
                                (orders - 1);
            char every[32];
            std::snprintf(every, sizeof every, "%.1f", std::round(days * 10) / 10);
            std::string shown = every;
            if (shown.size() > 2 && shown.substr(shown.size() - 2) == ".0") shown.resize(shown.size() - 2);
            EXPECT_TRUE(has(next, "An order every " + shown + " days on average")) << code << ": " << next;
        }
        // A customer without orders, or whose last order is more than 365 days before today, must
        // carry the mark, and no other customer may.
        const bool old = orders == 0 || data::Date::today().days() - serial(customers.field(4).asString()) > 365;
        EXPECT_EQ(has(next, "No order for more than 365 days"), old) << code << ": " << next;
        at = static_cast<size_t>(footer) + 1;
    }
    // More than ten customers must have been checked, so an empty query cannot pass.
    EXPECT_GT(checked, 10);
}

// Each user's grand total must equal the count of documents their rule allows, in both groupings.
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
        // The hidden side must hold documents, or an unfiltered report would pass too.
        ASSERT_GT(accountingNumber("SELECT COUNT(*)" + where + c.hidden), 0) << c.user << ": no hidden document to test";
        auto& page = open<Tcrmreports>(c.user);
        for (const char* button : {"btnCustomerOrder", "btnSalesCodeOrder"}) {
            const std::string text = reporttest::pdfText(click(page, button));
            EXPECT_TRUE(has(text, "Grand total of " + std::to_string(documents) + " documents")) << c.user << "\n" << text;
        }
    }
    // That company name must not appear on service1's category print.
    EXPECT_FALSE(has(reporttest::pdfText(click(open<Tcrmreports>("service1"), "btnCustomerOrder")), "Highveld Logistics"));
}

// The hidden customer is set in the session directly, so the sheet itself must refuse it rather
// than rely on the customer choice.
TEST_F(ReportPages, ACustomerOutsideTheRuleGetsNoSheet) {
    login("service1");
    UserSession().CustomerNo = "HIG001";   // hidden from service1 by ACTVALID
    auto& page = open<Tcrmrepcustinfo>("service1");
    try {
        click(page, "btnreport");
        ADD_FAILURE() << "HIG001 printed for service1";
    } catch (const web::UserError& e) {
        EXPECT_STREQ(e.what(), "This customer is not available to you.");
    }
}

// The report's totals are rebuilt from the demo budget figures of the rows the report selects.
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
    for (; !q.eof(); q.next(), ++rows)
        for (int m = 1; m <= 12; ++m) {
            // Kind 0 is summed into the budget and kind 3 into the actual, each over months 1 to
            // 12.
            budget += crmdb::budgetValue(q["CUSTOMER"].asString(), q["ITEMCODE"].asString(), 0, m);
            actual += crmdb::budgetValue(q["CUSTOMER"].asString(), q["ITEMCODE"].asString(), 3, m);
        }
    q.close();
    ASSERT_GT(rows, 0);

    auto& page = open<Tcrmreports>("sales1");
    const auto pdf = click(page, "btnaccbudget");
    ASSERT_FALSE(pdf.empty());
    // The file name starts with the user's sales code.
    EXPECT_EQ(pdf.filename().string().rfind("budget_S02", 0), 0u);
    const std::string text = reporttest::pdfText(pdf);
    EXPECT_TRUE(has(text, "Sales code S02")) << text;
    EXPECT_TRUE(has(text, "figures of this year, months 1 to 12 per customer")) << text;   // Start_Month 14, End_Month 25
    EXPECT_TRUE(has(text, "O'Brien's Bakery"));
    EXPECT_FALSE(has(text, "ABE001"));   // another sales code
    EXPECT_FALSE(has(text, "GRE001"));   // no REPCUSTOMERS row
    EXPECT_TRUE(has(text, money(budget))) << money(budget) << "\n" << text;
    EXPECT_TRUE(has(text, money(actual))) << money(actual);
    // A user without a sales code gets no report of nothing: BudgetReportsSayWhenTheUserHasNoSalesRepCode.
}

// The layout file is moved aside so the print meets a missing layout; it is moved back before the
// final check, which EXPECT keeps reaching on failure.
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
    // A failed print must leave no PDF behind.
    EXPECT_TRUE(pdfs().empty());
}

// Two prints in quick succession must get different paths, and the second must not remove the
// first file.
TEST_F(ReportPages, TwoPrintsInOneSecondKeepTheirOwnFiles) {
    auto& page = open<Tcrmreports>("admin");
    const auto first = click(page, "btncalllist");
    const auto second = click(page, "btncalllist");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first));
}

// The sheet prints the session's current customer; its file name starts with the customer code.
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

    // Every product sales row on its line, formatted as the total is; the e-mail address whole.
    data::OdbcConnection c;
    c.settings.dataSource = accountingString;
    data::Query sales{c, "SELECT A.ItemCode, Sum(IF(A.DocumentType = 4, -A.Qty, A.Qty)), Round(Sum(IF(A.DocumentType = 4, "
                         "-A.FCDiscountAmount, A.FCDiscountAmount)), 2), Round(AVG(IF(A.DocumentType = 4, -(A.DiscountAmount "
                         "/ A.Qty), (A.DiscountAmount / A.Qty))), 4) FROM HistoryLines A WHERE (A.DocumentType = 3 OR "
                         "A.DocumentType = 4 OR A.DocumentType = 5) AND A.SearchType = 4 AND A.Qty <> 0 AND A.CustomerCode "
                         "= 'OBR001' GROUP BY A.ItemCode"};
    sales.open();
    const auto printed = reporttest::lines(text);
    const long heading = reporttest::findLine(printed, 0, {"Product sales"});
    ASSERT_GE(heading, 0);
    double total = 0;
    int rows = 0;
    for (; !sales.eof(); sales.next(), ++rows) {
        // The quantity is compared as the money text with its last three characters removed.
        std::string qty = money(sales.field(1).asDouble());
        qty.resize(qty.size() - 3);
        const std::vector<std::string> parts = {sales.field(0).asString(), qty, money(sales.field(3).asDouble()),
                                                money(sales.field(2).asDouble())};
        EXPECT_GE(reporttest::findLine(printed, static_cast<size_t>(heading), parts), 0) << parts[0] << "\n" << text;
        // The total adds the rounded row amounts, as the layout's Total line does.
        total += sales.field(2).asDouble();
    }
    EXPECT_GT(rows, 0);
    EXPECT_GE(reporttest::findLine(printed, static_cast<size_t>(heading), {"Total", money(total)}), 0) << text;
    data::Query customer{c, "SELECT Email FROM DeliveryAddresses WHERE CustomerCode = 'OBR001' AND CustDelivCode = ''"};
    customer.open();
    const std::string email = customer.field(0).asString();
    // A customer without an e-mail address passes; otherwise the address must appear whole.
    EXPECT_TRUE(email.empty() || has(text, email)) << email << "\n" << text;

    // Its own user sees the private task; by quantity the graph says so.
    UserSession().CustomerNo = "OBR001";
    auto& own = open<Tcrmrepcustinfo>("sales1");
    // Ticking the quantity box switches the graph from values to quantities.
    dynamic_cast<web::CheckBox*>(own.findControl("cbgraphqty"))->setChecked(true);
    const std::string mine = reporttest::pdfText(click(own, "btnreport"));
    EXPECT_TRUE(has(mine, "Tasks"));
    EXPECT_TRUE(has(mine, "Private call to O'Brien's about the \"special\" order")) << mine;
    EXPECT_TRUE(has(mine, "Product Graph by Quantities"));
}

// Tasks of a prospect, a supplier and a campaign activity that carry the customer's code are no
// tasks of the customer: the sheet lists none of them (nor the customer's contact under them).
TEST_F(ReportPages, CustomerSheetListsOnlyTheCustomersOwnTasks) {
    // Four tasks carry OBR001 as ACCOUNT but differ in their contact type; only type 1, the
    // customer's, may be listed.
    const struct {
        const char* id;
        int type;
        const char* subject;
    } planted[] = {{"F8000000-0000-4000-8000-000000000002", 2, "Planted prospect task"},
                   {"F8000000-0000-4000-8000-000000000003", 3, "Planted supplier task"},
                   {"F8000000-0000-4000-8000-000000000099", 99, "Planted campaign task"},
                   {"F8000000-0000-4000-8000-000000000001", 1, "Planted customer task"}};
    // Inserted outside the user session and removed at the end by their shared NOTEID prefix.
    for (const auto& t : planted)
        testenv::sysdbaExecute(crmDb, "INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT, CONTACTTYPE, "
                                      "CONTACTCODE, SUBJECT, ENTRYDATE, ACTIONDATE, OPENCLOSED, PRIVATE) VALUES ('" +
                                          std::string(t.id) + "', 2, 1, 1, 'OBR001', " + std::to_string(t.type) +
                                          ", '001', '" + t.subject + "', CURRENT_DATE, CURRENT_DATE, 1, 0);");
    login("admin");
    UserSession().CustomerNo = "OBR001";
    const std::string text = reporttest::pdfText(click(open<Tcrmrepcustinfo>("admin"), "btnreport"));
    EXPECT_TRUE(has(text, "Planted customer task")) << text;
    for (const char* other : {"Planted prospect task", "Planted supplier task", "Planted campaign task"})
        EXPECT_FALSE(has(text, other)) << other << "\n" << text;
    testenv::sysdbaExecute(crmDb, "DELETE FROM TASKS WHERE NOTEID STARTING WITH 'F8000000-';");
}

// "1+1" fails ParseTopN's rule, so the print is refused before any PDF is written.
TEST_F(ReportPages, CustomerSheetRefusesATopNThatIsNoBoundedNumber) {
    login("admin");
    UserSession().CustomerNo = "OBR001";
    auto& page = open<Tcrmrepcustinfo>("admin");
    dynamic_cast<web::Edit*>(page.findControl("edttopn"))->setText("1+1");
    EXPECT_THROW(click(page, "btnreport"), web::UserError);
    EXPECT_TRUE(pdfs().empty());
}

// A login that the sales representative list does not name has no budgets: both budget reports
// say so, and print nothing (the list of this suite names admin and sales1 only).
TEST_F(ReportPages, BudgetReportsSayWhenTheUserHasNoSalesRepCode) {
    // The click must throw UserError with exactly this message; returning at all is a failure.
    const auto refused = [&](web::Page& page, const char* button) {
        try {
            click(page, button);
            ADD_FAILURE() << button << " ran without a sales representative code";
        } catch (const web::UserError& e) {
            EXPECT_EQ(std::string(e.what()), "Your login has no sales representative code, so there are no budgets to report.");
        }
    };
    UserSession().CustomerNo = "OBR001";
    // The refusal is checked on both the customer budget page and the report menu's accumulated
    // budget.
    refused(open<Tcrmbudgetreport>("service1"), "btnreport");
    logout();
    refused(open<Tcrmreports>("service1"), "btnaccbudget");
    EXPECT_TRUE(pdfs().empty());
}

// The budget page opens with the current customer as both ends of the customer range and the
// widest product range.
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
    // The search for "e" must return more than ten items, so the grid needs a second page.
    ASSERT_GT(page.itemRows().size(), 10u);
    std::string grid = page.unknownTag("ITEMGRID").str();
    EXPECT_TRUE(has(grid, "Page 1 of ")) << grid;
    EXPECT_TRUE(has(grid, web::escapeHtml(page.itemRows()[9].first)));
    // The row's name is sought between > and <br> so it cannot match as part of another cell.
    EXPECT_FALSE(has(grid, ">" + web::escapeHtml(page.itemRows()[10].first) + "<br>"));
    // This grid event turns to the second page, where the eleventh row appears.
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
    // The two grid events put the chosen item into the start and the end of the product range.
    page.findControl("itemgrid")->handleEvent("click", "1_PAPER-A4");
    page.findControl("itemgrid")->handleEvent("click", "2_PAPER-A4");
    EXPECT_EQ(edit("edtproductstart")->text(), "PAPER-A4");
    EXPECT_EQ(edit("edtproductend")->text(), "PAPER-A4");

    // The range is typed in lower case; printing stores it upper-cased, as the check after the
    // click shows.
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
    // The year total is the sum of kind 0 over the twelve months.
    for (int m = 1; m <= 12; ++m) year += crmdb::budgetValue("OBR001", "PAPER-A4", 0, m);
    EXPECT_TRUE(has(text, money(year))) << money(year) << "\n" << text;

    // OBR001 has no future budget: a message and no file.
    dynamic_cast<web::ComboBox*>(page.findControl("cbvalues"))->setSelectedIndex(2);
    // Clearing the pending actions first makes the last one the message of this click.
    page.pendingActions().clear();
    EXPECT_TRUE(click(page, "btnreport").empty());
    EXPECT_TRUE(has(page.pendingActions().list().back().dump(), "No budgets found for the requested item code"));

    // No kind of figures chosen: refused, no report of zeros.
    dynamic_cast<web::ComboBox*>(page.findControl("cbvalues"))->setSelectedIndex(-1);
    edit("edtproductstart")->setText("");
    edit("edtproductend")->setText("ZZZZZZZZZZZZZZ");
    page.pendingActions().clear();
    EXPECT_TRUE(click(page, "btnreport").empty());
    ASSERT_FALSE(page.pendingActions().list().empty());
    EXPECT_TRUE(has(page.pendingActions().list().back().dump(), "Choose the figures the report shows."));

    // A blank search empties the item grid.
    edit("edtproductsearch")->setText("  ");
    page.findControl("btnsearchproduct")->handleEvent("click", "");
    EXPECT_TRUE(page.itemRows().empty());
}

}  // namespace

// Accounting documents printed with the layouts DOCUMENTREPORT configures.
#include "library/display_formats.h"
#include "library/document_print.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "reports_fixture.h"
#include "session/session_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

using namespace reports_test;

namespace {

// Each test starts logged in as admin with one catch-all DOCUMENTREPORT row. Invoices are read
// from the accounting database through separate ODBC connections, so the expected values come from
// outside the print code.
class DocumentPrint : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        login("admin");
        crmExecute("DELETE FROM DOCUMENTREPORT");
        // USERID -99 with DOCUMENTTYPE -99 names Document.fr3. The tests add rows for a user or a
        // type on top of it.
        crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC) VALUES (-99, -99, 'Document.fr3', '')");
    }
    // The lines of an invoice as the accounting database holds them, in their order.
    struct Line {
        std::string item, description;
        // unit is FCURRUNITPRICE, discount is DISCOUNTPERCENTAGE and amount is FCDISCOUNTAMOUNT,
        // as invoiceLines fills them.
        double qty, unit, discount, amount;
    };
    // Reads the lines of document type 3 in LINKNUM order and writes the header's FCURRTOTAL into
    // total.
    std::vector<Line> invoiceLines(const std::string& number, double& total) {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, "SELECT ITEMCODE, DESCRIPTION, QTY, FCURRUNITPRICE, DISCOUNTPERCENTAGE, FCDISCOUNTAMOUNT FROM "
                         "HISTORYLINES WHERE DOCUMENTTYPE = 3 AND DOCUMENTNUMBER = :N ORDER BY LINKNUM"};
        q.param("N", number).open();
        std::vector<Line> out;
        for (; !q.eof(); q.next())
            out.push_back({q["ITEMCODE"].asString(), q["DESCRIPTION"].asString(), q["QTY"].asDouble(),
                           q["FCURRUNITPRICE"].asDouble(), q["DISCOUNTPERCENTAGE"].asDouble(), q["FCDISCOUNTAMOUNT"].asDouble()});
        data::Query h{c, "SELECT FCURRTOTAL FROM HISTORYHEADER WHERE DOCUMENTTYPE = 3 AND DOCUMENTNUMBER = :N"};
        h.param("N", number).open();
        total = h["FCURRTOTAL"].asDouble();
        return out;
    }
    std::string firstDiscountedInvoice() {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        // The lowest type-3 document number that has at least one line with a discount percentage.
        data::Query q{c, "SELECT MIN(DOCUMENTNUMBER) FROM HISTORYLINES WHERE DOCUMENTTYPE = 3 AND DISCOUNTPERCENTAGE > 0"};
        q.open();
        return q.field(0).asString();
    }
    // The first invoice of exactly `count` lines.
    std::string invoiceOfLines(int count) {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        // Groups the lines by document number and keeps the numbers with exactly count lines; the
        // lowest of these, or an empty string when there is none.
        data::Query q{c, "SELECT MIN(DOCUMENTNUMBER) FROM (SELECT DOCUMENTNUMBER FROM HISTORYLINES WHERE DOCUMENTTYPE = 3 "
                         "GROUP BY DOCUMENTNUMBER HAVING COUNT(*) = " + std::to_string(count) + ")"};
        q.open();
        return q.field(0).isNull() ? std::string() : q.field(0).asString();
    }
    // The customer of an invoice.
    std::string customerOf(const std::string& number) {
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query q{c, "SELECT CUSTOMERCODE FROM HISTORYHEADER WHERE DOCUMENTTYPE = 3 AND DOCUMENTNUMBER = :N"};
        q.param("N", number).open();
        // An empty string when no type-3 header has that number.
        return q.eof() ? std::string() : q.field(0).asString();
    }
    void crmExecute(const std::string& sql) {
        OpenCRMConnection();
        // Runs on the session's separate write transaction and commits at once, so the next lookup
        // or print sees the change.
        data::Query q{UserSession().qorcrm, sql, UserSession().TransWriteSep};
        q.execute();
        UserSession().TransWriteSep.commit();
    }
};

TEST_F(DocumentPrint, TheRowOfTheTypeAndUserWinsAndNamesFallBackToTheReportFolder) {
    // A row for user 1 and type 3, with two copies.
    crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC, PRNCOPIES01) VALUES (1, 3, 'mine.fr3', '', 2)");
    crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC) VALUES (-99, 3, 'all.fr3', '')");
    // As the checks below show, this type-100 row is the one picked for type 4.
    crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC) VALUES (-99, 100, 'unposted.fr3', '')");
    // Bare report names come back prefixed with this folder.
    const std::string folder = (kDir / "docs" / "qorreports").string() + "/";
    TDocumentReport r;
    ASSERT_TRUE(FindDocumentReport(r, 3));
    // The user's own row wins over the USERID -99 row of the same type.
    EXPECT_EQ(r.ReportName, folder + "mine.fr3");
    EXPECT_EQ(r.PrnCopy01, 2);
    ASSERT_TRUE(FindDocumentReport(r, 4));
    EXPECT_EQ(r.ReportName, folder + "unposted.fr3");
    crmExecute("DELETE FROM DOCUMENTREPORT WHERE DOCUMENTTYPE = 100");
    ASSERT_TRUE(FindDocumentReport(r, 4));
    // Without the type's row, the catch-all -99 row is used.
    EXPECT_EQ(r.ReportName, folder + "Document.fr3");
    EXPECT_EQ(r.SupportDoc, "");

    crmExecute("DELETE FROM DOCUMENTREPORT");
    TDocumentReport untouched;
    untouched.ReportName = "kept";
    // With no rows at all nothing is found, and the record passed in is left as it was.
    EXPECT_FALSE(FindDocumentReport(untouched, 3));
    EXPECT_EQ(untouched.ReportName, "kept");
}

// IN000001 is the demo books' first invoice, the same on every day (db/demo-data.md).
TEST_F(DocumentPrint, AnInvoiceWithItsLinesNotesAndTotals) {
    const std::string file = PrintDocumentToPDF("IN000001", 3, 3, "BRI001");
    ASSERT_FALSE(file.empty());
    // The file name is 32 upper-case hex digits and .pdf, and the file sits in the session's cache
    // folder.
    EXPECT_TRUE(std::regex_match(fs::path(file).filename().string(), std::regex("[0-9A-F]{32}\\.pdf")));
    EXPECT_EQ(fs::path(file).parent_path(), session->cacheDir());
    const std::string text = reporttest::pdfText(file);
    // Besides the heading, the customer and a line's item and note, the three amounts are printed;
    // the last is the sum of the first two: 41,110.64 + 6,166.59 = 47,277.23.
    for (const char* shown : {"Tax Invoice", "Number IN000001", "BRI001", "Bright Star Trading", "LAPTOP-15",
                              "Three-year carry-in warranty.", "41,110.64", "6,166.59", "47,277.23"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    EXPECT_EQ(reporttest::pageCount(file), 1);

    // A supporting layout adds its pages after the main ones.
    crmExecute("UPDATE DOCUMENTREPORT SET SUPPORTDOC = 'Document.fr3'");
    const std::string both = PrintDocumentToPDF("IN000001", 3, 3, "BRI001");
    ASSERT_FALSE(both.empty());
    // Each print writes a new file rather than reusing the earlier one.
    EXPECT_NE(both, file);
    EXPECT_EQ(reporttest::pageCount(both), 2);
}

// Every line of the invoice on a line of its own, in order, with the discounted amount; the
// printed amounts add up to the printed total.
TEST_F(DocumentPrint, EveryLineOfAnInvoicePrintsAndTheLinesAddUpToTheTotal) {
    // The demo's first invoice, the first one with a discounted line and the first one with nine
    // lines.
    const std::string discounted = firstDiscountedInvoice(), nine = invoiceOfLines(9);
    ASSERT_FALSE(discounted.empty());
    ASSERT_FALSE(nine.empty());
    for (const std::string& number : {std::string("IN000001"), discounted, nine}) {
        double total = 0;
        const auto rows = invoiceLines(number, total);
        ASSERT_GT(rows.size(), 1u) << number;
        const std::string file = PrintDocumentToPDF(number, 3, 3, customerOf(number));
        ASSERT_FALSE(file.empty()) << number;
        const std::string text = reporttest::pdfText(file);
        const auto printed = reporttest::lines(text);
        long at = 0;
        double sum = 0;
        bool anyDiscount = false;
        for (const auto& row : rows) {
            std::vector<std::string> parts;
            // A line whose item is a single quote prints no item code, so no code is looked for.
            if (row.item != "'") parts.push_back(row.item);
            parts.push_back(row.description);
            // Zero values are not looked for. The quantity is written with %g, e.g. 2 rather than
            // 2.000000.
            if (row.qty != 0) {
                char qty[32];
                std::snprintf(qty, sizeof qty, "%g", row.qty);
                parts.push_back(qty);
            }
            if (row.unit != 0) parts.push_back(reporttest::money(row.unit));
            if (row.discount != 0) {
                parts.push_back(reporttest::money(row.discount));
                anyDiscount = true;
            }
            if (row.amount != 0) parts.push_back(reporttest::money(row.amount));
            // The search starts just after the previous match, so the lines must appear in the
            // invoice's order.
            const long found = reporttest::findLine(printed, static_cast<size_t>(at), parts);
            ASSERT_GE(found, 0) << number << " " << row.item << " " << row.description << "\n" << text;
            at = found + 1;
            if (row.amount != 0) {
                const std::string& l = printed[static_cast<size_t>(found)];
                // The last word of the matched line is taken as its amount; commas are dropped
                // before stod, so 41,110.64 becomes 41110.64.
                std::string last = l.substr(l.find_last_of(' ') + 1);
                last.erase(std::remove(last.begin(), last.end(), ','), last.end());
                sum += std::stod(last);
            }
        }
        // Compared as formatted money, so differences below a cent do not count.
        EXPECT_EQ(reporttest::money(sum), reporttest::money(total)) << number;
        // The total must come after the last line.
        EXPECT_GE(reporttest::findLine(printed, static_cast<size_t>(at), {"Total excl. tax", reporttest::money(total)}), 0)
            << number << "\n" << text;
        // Its date as the pages show dates: the server's short date.
        data::OdbcConnection c;
        c.settings.dataSource = accountingString;
        data::Query h{c, "SELECT DOCUMENTDATE FROM HISTORYHEADER WHERE DOCUMENTTYPE = 3 AND DOCUMENTNUMBER = :N"};
        h.param("N", number).open();
        EXPECT_NE(text.find(FormatShortDate(h["DOCUMENTDATE"].asDate())), std::string::npos) << FormatShortDate(h["DOCUMENTDATE"].asDate()) << "\n" << text;
        // The discounted invoice must have shown at least one discount.
        if (number == discounted) {
            EXPECT_TRUE(anyDiscount) << number;
        }
    }
}

TEST_F(DocumentPrint, NothingToPrintGivesTheEmptyResultNotThePreviousLayout) {
    ASSERT_FALSE(PrintDocumentToPDF("IN000001", 3, 3, "BRI001").empty());   // a layout is loaded now
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 4, 5, "BRI001"), "");          // a number of other types
    // An unknown number prints nothing.
    EXPECT_EQ(PrintDocumentToPDF("NO-SUCH", 3, 3, "BRI001"), "");
    crmExecute("UPDATE DOCUMENTREPORT SET REPORTNAME = 'missing.fr3'");
    // A layout file that does not exist gives an empty result, not the layout loaded by the first
    // print.
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 3, 3, "BRI001"), "");
    crmExecute("DELETE FROM DOCUMENTREPORT");
    // With no DOCUMENTREPORT row there is no layout, so the result is empty.
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 3, 3, "BRI001"), "");
}

TEST_F(DocumentPrint, TheStatementFileIsReadFromTheInstallationsReportFolderOnly) {
    // A statement that binds the print's parameters but matches no row (1 = 0), so an empty print
    // shows that the file was used.
    const std::string none =
        "SELECT * FROM HISTORYHEADER A WHERE A.DOCUMENTNUMBER >= :DOCSTART AND A.DOCUMENTNUMBER <= :DOCEND AND "
        "A.DOCUMENTTYPE IN (:DOCUMENTTYPE01, :DOCUMENTTYPE02) AND 1 = 0";
    // In the user's report folder (a setting of the database) it is not read.
    const fs::path userFolder = kDir / "docs" / "qorreports" / "sql_documentprint_web.sql";
    std::ofstream(userFolder) << none;
    // In the docs/qorreports folder the file is ignored, and the print still has rows.
    EXPECT_FALSE(PrintDocumentToPDF("IN000001", 3, 3, "BRI001").empty());
    fs::remove(userFolder);

    const fs::path own = kDir / "wwwroot" / "files" / "reports" / "sql_documentprint_web.sql";
    std::ofstream(own) << none;
    // In wwwroot/files/reports it replaces the built-in statement, and the print is empty.
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 3, 3, "BRI001"), "");
    // Removed so later tests print with the built-in statement.
    fs::remove(own);
}

// An unposted invoice of another customer under the number of BRI001's posted one: each
// customer's print holds its own document alone, also with an installation's own statement that
// does not name the customer.
TEST_F(DocumentPrint, ADocumentOfTheSameNumberOfAnotherCustomerIsNeverPrinted) {
    // An unposted type-103 header of CEN002 under BRI001's number, with two planted lines below
    // it.
    accountingExecute("INSERT INTO HistoryHeader (DocumentType, DocumentNumber, CustomerCode, DocumentDate, Total, "
                      "FCurrTotal) VALUES (103, 'IN000001', 'CEN002', '2026-03-01', 11, 11)");
    for (const char* line : {"(103, 'IN000001', 1, 'PEN-BLUE', 'CEN002', 4, '2026-03-01', 1, 11, 'Planted other line one')",
                             "(103, 'IN000001', 2, 'PEN-BLUE', 'CEN002', 4, '2026-03-01', 1, 11, 'Planted other line two')"})
        accountingExecute(std::string("INSERT INTO HistoryLines (DocumentType, DocumentNumber, LinkNum, ItemCode, "
                                      "CustomerCode, SearchType, DDate, Qty, FCurrUnitPrice, Description) VALUES ") + line);
    // Deletes the planted header and lines when the test ends, however it ends.
    struct Removed {
        ~Removed() {
            accountingExecute("DELETE FROM HistoryLines WHERE DocumentType = 103 AND DocumentNumber = 'IN000001'");
            accountingExecute("DELETE FROM HistoryHeader WHERE DocumentType = 103 AND DocumentNumber = 'IN000001'");
        }
    } removed;

    const fs::path own = kDir / "wwwroot" / "files" / "reports" / "sql_documentprint_web.sql";
    // The built-in statement with its customer condition cut out, to be written as the
    // installation's own file.
    std::string unnamed = DocumentPrintSql();
    const std::string condition = " AND A.CUSTOMERCODE = :CUSTOMERCODE";
    // The condition must be present, or the erase below would be handed npos.
    ASSERT_NE(unnamed.find(condition), std::string::npos);
    unnamed.erase(unnamed.find(condition), condition.size());
    for (const bool ownStatement : {false, true}) {
        SCOPED_TRACE(ownStatement ? "the installation's statement" : "the built-in statement");
        // The second pass writes the statement without the customer condition, so the customer
        // filter must still hold without it.
        if (ownStatement) std::ofstream(own) << unnamed;
        const std::string bright = PrintDocumentToPDF("IN000001", 103, 3, "BRI001");
        ASSERT_FALSE(bright.empty());
        const std::string text = reporttest::pdfText(bright);
        EXPECT_TRUE(has(text, "LAPTOP-15")) << text;
        EXPECT_FALSE(has(text, "Planted other line")) << text;
        const std::string other = reporttest::pdfText(PrintDocumentToPDF("IN000001", 103, 3, "CEN002"));
        EXPECT_TRUE(has(other, "Planted other line one")) << other;
        EXPECT_FALSE(has(other, "LAPTOP-15")) << other;
        EXPECT_EQ(PrintDocumentToPDF("IN000001", 103, 3, "ABE001"), "");   // none of its own
    }
    // Removed so later tests print with the built-in statement.
    fs::remove(own);
}

}  // namespace

// Accounting documents printed with the layouts DOCUMENTREPORT configures.
#include "library/document_print.h"
#include "platform/data/query.h"
#include "reports_fixture.h"
#include "session/connection_helpers.h"

#include <regex>

using namespace reports_test;

namespace {

class DocumentPrint : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        login("admin");
        crmExecute("DELETE FROM DOCUMENTREPORT");
        crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC) VALUES (-99, -99, 'Document.fr3', '')");
    }
    void crmExecute(const std::string& sql) {
        OpenCRMConnection();
        data::Query q{UserSession().qorcrm, sql, UserSession().TransWriteSep};
        q.execute();
        UserSession().TransWriteSep.commit();
    }
};

TEST_F(DocumentPrint, TheRowOfTheTypeAndUserWinsAndNamesFallBackToTheReportFolder) {
    crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC, PRNCOPIES01) VALUES (1, 3, 'mine.fr3', '', 2)");
    crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC) VALUES (-99, 3, 'all.fr3', '')");
    crmExecute("INSERT INTO DOCUMENTREPORT (USERID, DOCUMENTTYPE, REPORTNAME, SUPPORTDOC) VALUES (-99, 100, 'unposted.fr3', '')");
    const std::string folder = (kDir / "docs" / "qorreports").string() + "/";
    TDocumentReport r;
    ASSERT_TRUE(FindDocumentReport(r, 3));
    EXPECT_EQ(r.ReportName, folder + "mine.fr3");
    EXPECT_EQ(r.PrnCopy01, 2);
    ASSERT_TRUE(FindDocumentReport(r, 4));
    EXPECT_EQ(r.ReportName, folder + "unposted.fr3");
    crmExecute("DELETE FROM DOCUMENTREPORT WHERE DOCUMENTTYPE = 100");
    ASSERT_TRUE(FindDocumentReport(r, 4));
    EXPECT_EQ(r.ReportName, folder + "Document.fr3");
    EXPECT_EQ(r.SupportDoc, "");

    crmExecute("DELETE FROM DOCUMENTREPORT");
    TDocumentReport untouched;
    untouched.ReportName = "kept";
    EXPECT_FALSE(FindDocumentReport(untouched, 3));
    EXPECT_EQ(untouched.ReportName, "kept");
}

TEST_F(DocumentPrint, AnInvoiceWithItsLinesNotesAndTotals) {
    const std::string file = PrintDocumentToPDF("IN000001", 3, 3);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::regex_match(fs::path(file).filename().string(), std::regex("[0-9A-F]{32}\\.pdf")));
    EXPECT_EQ(fs::path(file).parent_path(), session->cacheDir());
    const std::string text = reporttest::pdfText(file);
    for (const char* shown : {"Tax Invoice", "Number IN000001", "BRI001", "Bright Star Trading", "LAPTOP-15",
                              "Three-year carry-in warranty.", "41,628.22", "6,244.24", "47,872.46"})
        EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
    EXPECT_EQ(reporttest::pageCount(file), 1);

    // A supporting layout adds its pages after the main ones.
    crmExecute("UPDATE DOCUMENTREPORT SET SUPPORTDOC = 'Document.fr3'");
    const std::string both = PrintDocumentToPDF("IN000001", 3, 3);
    ASSERT_FALSE(both.empty());
    EXPECT_NE(both, file);
    EXPECT_EQ(reporttest::pageCount(both), 2);
}

TEST_F(DocumentPrint, NothingToPrintGivesTheEmptyResultNotThePreviousLayout) {
    ASSERT_FALSE(PrintDocumentToPDF("IN000001", 3, 3).empty());   // a layout is loaded now
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 4, 5), "");          // a number of other types
    EXPECT_EQ(PrintDocumentToPDF("NO-SUCH", 3, 3), "");
    crmExecute("UPDATE DOCUMENTREPORT SET REPORTNAME = 'missing.fr3'");
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 3, 3), "");
    crmExecute("DELETE FROM DOCUMENTREPORT");
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 3, 3), "");
}

TEST_F(DocumentPrint, TheStatementFileIsReadFromTheInstallationsReportFolderOnly) {
    const std::string none =
        "SELECT * FROM HISTORYHEADER A WHERE A.DOCUMENTNUMBER >= :DOCSTART AND A.DOCUMENTNUMBER <= :DOCEND AND "
        "A.DOCUMENTTYPE IN (:DOCUMENTTYPE01, :DOCUMENTTYPE02) AND 1 = 0";
    // In the user's report folder (a setting of the database) it is not read.
    const fs::path userFolder = kDir / "docs" / "qorreports" / "sql_documentprint_web.sql";
    std::ofstream(userFolder) << none;
    EXPECT_FALSE(PrintDocumentToPDF("IN000001", 3, 3).empty());
    fs::remove(userFolder);

    const fs::path own = kDir / "wwwroot" / "files" / "reports" / "sql_documentprint_web.sql";
    std::ofstream(own) << none;
    EXPECT_EQ(PrintDocumentToPDF("IN000001", 3, 3), "");
    fs::remove(own);
}

}  // namespace

// The script functions layouts may call, the report variable routines and the layout names of
// the report sections, against the demo databases.
#include "library/report_binding.h"
#include "library/report_names.h"
#include "platform/data/query.h"
#include "reports_fixture.h"
#include "session/session_state.h"

using namespace reports_test;
using report::Value;

namespace {

// Fixture for calling the report script functions by name and for reading and writing the
// REPORTNAME table that GetReportName consults in the CRM database.
class ReportBinding : public ReportsTest {
protected:
    // Both helpers go through qorReportUserFunction, the same entry a layout's script uses, so the
    // name is looked up at call time rather than bound in advance.
    Value call(const char* name, std::vector<Value> args = {}) { return qorReportUserFunction(name, args); }
    std::string text(const char* name, std::vector<Value> args = {}) { return call(name, std::move(args)).toText(); }

    // The caller's fragment is pasted after WHERE as it stands, so any text in it must already be
    // quoted SQL-style; the CRM connection is opened first because the query runs on
    // UserSession().qorcrm.
    int reportNameRows(const std::string& where) {
        OpenCRMConnection();
        data::Query q{UserSession().qorcrm, "SELECT COUNT(*) AS N FROM REPORTNAME WHERE " + where};
        q.open();
        return q["N"].asInteger();
    }
    // Each statement is committed on TransWriteSep at once, so the rows it writes are visible to
    // the GetReportName calls that follow it.
    void crmExecute(const std::string& sql) {
        OpenCRMConnection();
        data::Query q{UserSession().qorcrm, sql, UserSession().TransWriteSep};
        q.execute();
        UserSession().TransWriteSep.commit();
    }
};

// Registering twice still leaves 17 entries, so a second registration adds no duplicates and keeps
// the first order.
TEST_F(ReportBinding, FunctionsAreRegisteredOnceInTheirOrder) {
    report::Report r;
    RegisterReportFunctions(r);
    RegisterReportFunctions(r);
    ASSERT_EQ(r.functions().size(), 17u);
    EXPECT_EQ(r.functions().front().name, "SimpleRound");
    EXPECT_EQ(r.functions().back().name, "getProductImgthumb");
    // Index 13 is the fourteenth registered function; its declaration text is compared whole,
    // spacing included.
    EXPECT_EQ(r.functions()[13].declaration, "function getPriorityTxt( aPriority : integer ) : integer");
    for (const auto& f : r.functions()) EXPECT_EQ(f.category, "Qor Zorvik");
}

// Each case is traced through the function that answers it, reading the demo CRM and accounting
// data as admin.
TEST_F(ReportBinding, FunctionsAnswerFromTheDemoData) {
    login("admin");
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::string expected;
    };
    // The cases show that names match without regard to case (GETPRIORITYTXT), that priorities 7
    // and -1 give empty text, that the product code is trimmed before its image is sought, and
    // that a thumbnail is named code + "thmb." + extension, e.g. TONER-12Athmb.jpg. OptionList
    // splits on commas and spaces, lets double quotes group words and turns "" inside them into
    // one quote. It ends every item with CRLF, so the trailing comma adds an empty fifth item.
    const Case cases[] = {
        {"getPriorityTxt", {Value::number(2)}, "Normal"},
        {"GETPRIORITYTXT", {Value::number(6)}, "Critical"},
        {"getPriorityTxt", {Value::number(7)}, ""},
        {"getPriorityTxt", {Value::number(-1)}, ""},
        {"getUserName", {Value::number(0)}, "Alex Admin"},
        {"getUserName", {Value::number(3)}, "Alex Admin"},
        {"getUserName", {Value::text("")}, ""},
        {"OptionList", {Value::text("red, \"dark blue\" green,\"say \"\"hi\"\", please\",")},
         "red\r\ndark blue\r\ngreen\r\nsay \"hi\", please\r\n\r\n"},
        {"OptionList", {Value::text("")}, ""},
        {"getCustomerName", {Value::text("OBR001")}, "O'Brien's Bakery"},
        {"getCustomerName", {Value::text("NONE01")}, ""},
        {"getSupplierName", {Value::text("ACM001")}, "Acme Industrial Supplies"},
        {"getProspectName", {Value::text("QUO001")}, "Quote \"Double\" & 'Single' Ltd"},
        {"getSalescodeName", {Value::text("S02")}, "Bianca Pretorius"},
        {"getPriceName", {Value::number(10)}, "Premium"},
        {"getAgeingTermsText", {Value::number(3), Value::number(2), Value::text("0")}, "30 days"},
        {"getProductImage", {Value::text(" PAPER-A4 ")}, (kDir / "company" / "Images" / "paper a4.png").string()},
        {"getProductImage", {Value::text("PEN-BLUE")}, ""},   // its picture names a file outside the folder
        {"getProductImage", {Value::text("TONER-12A")}, ""},  // no picture
        {"getProductImgthumb", {Value::text("TONER-12A"), Value::text("jpg")},
         (kDir / "company" / "Images" / "TONER-12Athmb.jpg").string()},
        {"getProductImgthumb", {Value::text("TONER-12A"), Value::text("jpg/../../../outside.png")}, ""},
        {"getProductImgthumb", {Value::text("PEN-BLUE"), Value::text("png")}, ""},
    };
    // The function name is streamed into the failure message, so a failing case shows which
    // function answered.
    for (const auto& c : cases) EXPECT_EQ(text(c.name, c.args), c.expected) << c.name;

    // A call the binding does not answer, here openFile with a path and an unknown name, gives a
    // null Value rather than an error.
    EXPECT_TRUE(call("openFile", {Value::text("/etc/passwd")}).isNull());
    EXPECT_TRUE(call("noSuchFunction").isNull());
    // With -1 as its second argument SimpleRound keeps one decimal here: 2.45 becomes 2.5.
    EXPECT_DOUBLE_EQ(call("SimpleRound", {Value::number(2.45), Value::number(-1)}).toNumber(), 2.5);
    EXPECT_DOUBLE_EQ(call("AccountsRoundDecimal", {Value::number(2.45), Value::number(1), Value::number(0)}).toNumber(), 3);
    // The serial 46100.5 carries half a day; the result is a whole-day serial, 18 days earlier,
    // and is checked to be a date before its number is read.
    const auto start = call("AgeStartDate", {Value::number(0), Value::text("0"), Value::date(46100.5)});
    ASSERT_TRUE(start.isDate());
    EXPECT_DOUBLE_EQ(start.toNumber(), 46082);   // 2026-03-01: the first of the month of the day before 2026-03-19
}

// SetReportStrVariable wraps the text in single quotes and doubles each quote inside, so the
// report's expression engine reads it as one literal.
TEST_F(ReportBinding, TextsGoIntoReportExpressionsWithTheirQuotesDoubled) {
    report::Report r;
    SetReportStrVariable(&r, "Name", "it's");
    EXPECT_EQ(r.variableText("Name"), "'it''s'");
    SetReportFullName(&r, "O'Hara's.fr3");
    EXPECT_EQ(r.variableText("ReportFullName"), "'O''Hara''s.fr3'");
    SetReportStrVariable(nullptr, "Name", "x");   // nothing happens
    // DoubleChar doubles every occurrence of the given character: each of the three commas in
    // "a,b,," becomes two.
    EXPECT_EQ(DoubleChar("a,b,,", ','), "a,,b,,,,");

    // The text reaches the page as it was typed.
    r.loadFromString(
        R"(<TfrxReport><TfrxReportPage Name="P" PaperWidth="210" PaperHeight="297"><TfrxReportTitle Name="T" Top="0" Height="30" Width="700"><TfrxMemoView Name="M" Left="0" Top="0" Width="700" Height="20" Text="[Name]"/></TfrxReportTitle></TfrxReportPage></TfrxReport>)");
    // Without the doubling, this value would read as two literals joined by +, and the page would
    // show xy; the PDF must show the typed text.
    SetReportStrVariable(&r, "Name", "x' + 'y");
    ASSERT_TRUE(r.prepare());
    const fs::path pdf = kDir / "quoted.pdf";
    r.exportToPdf(pdf);
    EXPECT_TRUE(has(reporttest::pdfText(pdf), "x' + 'y"));
}

// GetReportName is traced through each fallback; the TEST_ rows are deleted first, so a rerun
// starts from a table without them.
TEST_F(ReportBinding, LayoutNamesFallBackAndCreateTheRowFinallySought) {
    login("sales1");   // USERID 2
    crmExecute("DELETE FROM REPORTNAME WHERE UPPER(REPORTSECTION) STARTING WITH 'TEST_'");

    // No rows at all: the default, and the row (-99, -99) is created.
    EXPECT_EQ(GetReportName("Test_Fresh", " fresh.fr3 "), "fresh.fr3");
    // The row created keeps the default as it was passed, spaces included, while the returned name
    // is trimmed.
    EXPECT_EQ(reportNameRows("REPORTSECTION = 'Test_Fresh' AND USERID = -99 AND LANGID = -99 AND REPORTNAME = ' fresh.fr3 '"), 1);
    // Once the row exists its stored name wins over the new default.
    EXPECT_EQ(GetReportName("Test_Fresh", "other.fr3"), "fresh.fr3");   // found now

    // Only a row of language 1 for the user: the user's row of language -99 is created.
    crmExecute("INSERT INTO REPORTNAME (ID, REPORTSECTION, REPORTNAME, USERID, LANGID) VALUES ('T1', 'Test_Lang', 'french.fr3', 2, 1)");
    // A row of another language is not used: the default comes back, and a row for user 2 with
    // language -99 is created.
    EXPECT_EQ(GetReportName("Test_Lang", "lang.fr3"), "lang.fr3");
    EXPECT_EQ(reportNameRows("REPORTSECTION = 'Test_Lang' AND USERID = 2 AND LANGID = -99"), 1);

    // A section stored in lower case is matched; the user's language 0 row wins over the others.
    crmExecute("INSERT INTO REPORTNAME (ID, REPORTSECTION, REPORTNAME, USERID, LANGID) VALUES ('T2', 'test_case', ' mine.fr3 ', 2, 0)");
    crmExecute("INSERT INTO REPORTNAME (ID, REPORTSECTION, REPORTNAME, USERID, LANGID) VALUES ('T3', 'TEST_CASE', 'all.fr3', -99, -99)");
    // The section matches case-insensitively, the user's language 0 row is preferred to the (-99,
    // -99) row, and its name is returned trimmed.
    EXPECT_EQ(GetReportName("Test_Case", "default.fr3"), "mine.fr3");

    // A blank name gives the default and creates nothing.
    crmExecute("INSERT INTO REPORTNAME (ID, REPORTSECTION, REPORTNAME, USERID, LANGID) VALUES ('T4', 'Test_Blank', '  ', 2, 0)");
    EXPECT_EQ(GetReportName("Test_Blank", "blank.fr3"), "blank.fr3");
    // The count stays at 1: a blank stored name falls back to the default without adding a row.
    EXPECT_EQ(reportNameRows("UPPER(REPORTSECTION) = 'TEST_BLANK'"), 1);

    // A section that only contains another's name is a section of its own.
    crmExecute("INSERT INTO REPORTNAME (ID, REPORTSECTION, REPORTNAME, USERID, LANGID) VALUES ('T5', 'Test_PartXL', 'xl.fr3', 2, 0)");
    // Matching is on the whole section name, so 'Test_PartXL' does not answer for 'Test_Part'.
    EXPECT_EQ(GetReportName("Test_Part", "part.fr3"), "part.fr3");
    EXPECT_EQ(reportNameRows("REPORTSECTION = 'Test_Part' AND USERID = -99 AND LANGID = -99"), 1);

    // An opportunity number with no form gives empty text.
    EXPECT_EQ(GetOppFormFile(987654), "");
}

}  // namespace

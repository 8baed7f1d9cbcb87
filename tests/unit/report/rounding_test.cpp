// Money in every number format rounds the decimal value as written half away from zero:
// 1000.005 is stored as 1000.00499999... and must still print 1000.01.
#include "pdf_tools.h"

#include "platform/numbers/decimal.h"
#include "platform/report/formats.h"
#include "platform/report/memory_dataset.h"
#include "platform/report/report.h"

#include <gtest/gtest.h>

using namespace report;
using namespace reporttest;

namespace {

// Each value has two expected texts, and each text is checked against every format named in its
// field comment.
struct Case {
    double value;
    std::string plain;     // "0.00" and "%.2f"
    std::string grouped;   // "#,##0.00", "%2.2n" and "%2.2m"
};

const std::vector<Case> kCases = {
    {2469.125, "2469.13", "2,469.13"},          // an exact binary half
    {1000.005, "1000.01", "1,000.01"},          // stored a little below the half
    {853121.625, "853121.63", "853,121.63"},
    {2.675, "2.68", "2.68"},
    {1.005, "1.01", "1.01"},
    {0.005, "0.01", "0.01"},
    {0.125, "0.13", "0.13"},
    {-2469.125, "-2469.13", "-2,469.13"},       // away from zero below it too
    {-1000.005, "-1000.01", "-1,000.01"},
    {999.995, "1000.00", "1,000.00"},           // the carry runs through every digit
    {0.0049, "0.00", "0.00"},
    {-0.004, "0.00", "0.00"},                   // no sign on a value that rounds to zero
    {2469.124999, "2469.12", "2,469.12"},
    {123456789012.345, "123456789012.35", "123,456,789,012.35"},
    {0.1 + 0.2, "0.30", "0.30"},
};

}  // namespace

// The same value goes through both entry points: formatFloat with a picture pattern, and
// formatDirective with a printf-style directive on a Value. All five results must match the
// decimal rounding of the value as written.
TEST(ReportRounding, EveryNumberFormatRoundsHalfAwayFromZero) {
    FormatSettings fs;
    for (const auto& c : kCases) {
        const Value v = Value::number(c.value);
        // The expected text labels each failure, because the loop otherwise does not show which
        // case failed.
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(formatFloat("0.00", c.value, fs), c.plain);
        EXPECT_EQ(formatFloat("#,##0.00", c.value, fs), c.grouped);
        EXPECT_EQ(formatDirective("%.2f", v, fs), c.plain);
        EXPECT_EQ(formatDirective("%2.2n", v, fs), c.grouped);
        EXPECT_EQ(formatDirective("%2.2m", v, fs), c.grouped);
    }
}

// Half away from zero also holds for zero decimals, optional digits and exponent forms. 12350 is
// 1.235E+04, which rounds to 1.24E+04. 99950 is 9.995E+04; rounding carries to 10.00, which
// becomes 1.00E+05.
TEST(ReportRounding, OtherDecimalsAndScientificForms) {
    FormatSettings fs;
    const std::vector<std::tuple<std::string, double, std::string>> cases = {
        {"0", 2.5, "3"},           {"0", -2.5, "-3"},          {"0.0", 0.25, "0.3"},
        {"0.###", 1.0005, "1.001"}, {"0.000", 1.0005, "1.001"}, {"#,##0", 1234567.5, "1,234,568"},
        {"0.00E+00", 12350, "1.24E+04"}, {"0.00E+00", 99950, "1.00E+05"}, {"0.0E+00", 0.000125, "1.3E-04"},
    };
    for (const auto& [pattern, v, want] : cases) EXPECT_EQ(formatFloat(pattern, v, fs), want) << pattern << " " << v;
    // Like the patterns, the directive writes an upper-case E with a signed two-digit exponent,
    // and 2.25 rounds away to 2.3.
    EXPECT_EQ(formatDirective("%.1e", Value::number(2.25), fs), "2.3E+00");
    EXPECT_EQ(formatDirective("%.0f", Value::number(0.5), fs), "1");
    // One decimal with grouping: -1234.45 rounds away from zero to -1,234.5.
    EXPECT_EQ(formatDirective("%3.1n", Value::number(-1234.45), fs), "-1,234.5");
    // The helper behind the formats, called directly: 1000.005 rounds to 1000.01 and -2.5 to -3.
    EXPECT_DOUBLE_EQ(numbers::roundHalfAway(1000.005, 2), 1000.01);
    EXPECT_DOUBLE_EQ(numbers::roundHalfAway(-2.5, 0), -3);
}

// A grand total summed over rows whose binary sum comes out at 853121.6249999999.
TEST(ReportRounding, AggregatesPrintTheTotalAsWritten) {
    double binary = 0;
    for (double v : {258302.797, 239531.884, 239129.472, 116157.472}) binary += v;
    ASSERT_LT(binary, 853121.625);   // the noise this test is about
    TempDir dir;
    MemoryDataSet rows({"AMOUNT"});
    for (double v : {258302.797, 239531.884, 239129.472, 116157.472}) rows.addRow({Value::number(v)});
    Report r;
    // Footer memos T and V format a SUM and an AVG over band M. R has no display format, so its
    // text shows what the aggregate itself returns.
    r.loadFromString(
        "<TfrxReport><TfrxReportPage Name=\"P\">"
        "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"rows\">"
        "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"18\" Text=\"[rows.&quot;AMOUNT&quot;]\"/></TfrxMasterData>"
        "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"60\" Width=\"700\">"
        "<TfrxMemoView Name=\"T\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"18\" DisplayFormat.Kind=\"fkNumeric\" "
        "DisplayFormat.FormatStr=\"#,##0.00\" Text=\"Grand [SUM(&lt;rows.&quot;AMOUNT&quot;&gt;, M)]\"/>"
        "<TfrxMemoView Name=\"V\" Left=\"0\" Top=\"20\" Width=\"400\" Height=\"18\" DisplayFormat.Kind=\"fkNumeric\" "
        "DisplayFormat.FormatStr=\"%2.2n\" Text=\"Average [AVG(&lt;rows.&quot;AMOUNT&quot;&gt;, M)]\"/>"
        "<TfrxMemoView Name=\"R\" Left=\"0\" Top=\"40\" Width=\"400\" Height=\"18\" Text=\"Raw [SUM(&lt;rows.&quot;AMOUNT&quot;&gt;, M)]\"/>"
        "</TfrxFooter></TfrxReportPage></TfrxReport>");
    auto bound = r.bindDataSet("rows", rows);
    ASSERT_TRUE(r.prepare());
    const auto pdf = dir.path / "total.pdf";
    r.exportToPdf(pdf);
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Grand 853,121.63"), std::string::npos) << text;
    // The third decimal of 213280.40625 is 6, so two decimals give .41.
    EXPECT_NE(text.find("Average 213,280.41"), std::string::npos) << text;   // 213280.40625
    // The unformatted total prints 853121.625, not the binary 853121.6249999999, so the aggregate
    // itself must produce the total as written.
    EXPECT_NE(text.find("Raw 853121.625"), std::string::npos) << text;
}

// Expressions and the number and date formats of report layouts.
#include "platform/report/error.h"
#include "platform/report/expression.h"
#include "platform/report/formats.h"

#include <gtest/gtest.h>

#include <map>

using namespace report;

namespace {

class TestScope : public Scope {
public:
    std::map<std::string, Value> vars{{"QTY", Value::number(4)}, {"NAME", Value::text("Smith")}};
    FormatSettings fs;

    Value field(const std::string& ds, const std::string& f) override {
        if (ds == "SQL Mestre" && f == "PLACA") return Value::text("ABC-123");
        if (ds == "repLines" && f == "QTY") return Value::number(2.5);
        throw Error("no field " + ds + "." + f);
    }
    bool name(const std::string& n, Value& out) override {
        auto it = vars.find(upper(n));
        if (it == vars.end()) return false;
        out = it->second;
        return true;
    }
    bool call(const std::string& u, const std::vector<Value>& args, Value& out) override {
        if (u != "DOUBLEIT") return false;
        out = Value::number(args.at(0).toNumber() * 2);
        return true;
    }
    const FormatSettings& settings() const override { return fs; }
};

std::string evalText(const std::string& expr) {
    TestScope scope;
    return evaluate(*parseExpression(expr), scope).toText(scope.fs);
}

}  // namespace

TEST(ReportExpression, EvaluatesOperatorsLiteralsAndFunctions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 div 2", "3"},
        {"7 mod 3", "1"},
        {"10 / 4", "2.5"},
        {"-3 + 1", "-2"},
        {"'it''s' + ' ok'", "it's ok"},
        {"'a'#13#10'b'", "a\r\nb"},
        {"'Qty ' + <QTY>", "Qty 4"},
        {"qty * 2", "8"},
        {"1 < 2 and 2 < 3", "True"},
        {"(1 = 1) and not (2 = 3)", "True"},
        {"1 > 2 or 'a' <> 'a'", "False"},
        {"IIF(<QTY> > 3, 'many', 'few')", "many"},
        {"IIF(1 = 0, 1 div 0, 'safe')", "safe"},
        {"SQL Mestre.\"PLACA\"", "ABC-123"},
        {"<SQL Mestre.\"PLACA\">", "ABC-123"},
        {"<repLines.\"QTY\"> * 2", "5"},
        {"Copy('abcdef', 2, 3)", "bcd"},
        {"Length('héllo')", "5"},
        {"Trim('  x  ')", "x"},
        {"UpperCase('abc') + LowerCase('DEF')", "ABCdef"},
        {"IntToStr(42)", "42"},
        {"FloatToStr(2.5)", "2.5"},
        {"StrToFloat('3,5') + 1", "4.5"},
        {"Round(2.6) + Trunc(-2.7)", "1"},
        {"FormatFloat('#,##0.00', 1234.5)", "1,234.50"},
        {"FormatDateTime('dd/mm/yyyy hh:nn', #2024-03-05# + 0.5)", "05/03/2024 12:00"},
        {"DateToStr(#2024-12-31#)", "31/12/2024"},
        {"#2024-03-05# - #2024-03-01#", "4"},
        {"DoubleIt(21)", "42"},
        {"Copy('abc', -5, 1e300)", "abc"},                  // out-of-range numbers are clamped
        {"FormatDateTime('yyyy-mm-dd', 1e300)", "9999-12-31"},
        {"FormatFloat('0.00', 1e308 * 10)", "INF"},
    };
    for (const auto& [expr, want] : cases) EXPECT_EQ(evalText(expr), want) << expr;
}

TEST(ReportExpression, ReportsErrorsInsteadOfCrashing) {
    for (const std::string bad : {"1 +", "'open", "Copy(1,", "(1", "1 2", "#", "a.\"open"}) EXPECT_THROW(parseExpression(bad), Error) << bad;
    EXPECT_THROW(parseExpression(std::string(100000, '(') + "1"), Error);
    EXPECT_THROW(parseExpression(std::string(100000, '-') + "1"), Error);
    for (const std::string bad : {"1 div 0", "1 / 0", "Unknown(1)", "NoSuchVar", "'x' * 2", "<Other.\"F\">",
                                  "StrToFloat('abc')", "Copy('a')", "StrToInt('99999999999999999999')", "StrToInt('12.5')"})
        EXPECT_THROW(evalText(bad), Error) << bad;
}

TEST(ReportExpression, AggregateCallsNameTheirBand) {
    auto sum = parseExpression("SUM(<repLines.\"QTY\">, DetailData1, 2)");
    ASSERT_EQ(sum->kind, Node::Kind::Aggregate);
    EXPECT_EQ(sum->aggregate->function, "SUM");
    EXPECT_EQ(sum->aggregate->bandName, "DetailData1");
    EXPECT_EQ(sum->aggregate->flags, 2);
    auto count = parseExpression("COUNT(MasterData1)");
    ASSERT_EQ(count->kind, Node::Kind::Aggregate);
    EXPECT_EQ(count->aggregate->bandName, "MasterData1");
    EXPECT_EQ(parseExpression("Max(1, 2)")->kind, Node::Kind::Call);   // two numbers, not an aggregate
    EXPECT_EQ(evalText("Max(1, 2)"), "2");
}

TEST(ReportFormats, FormatFloatPatterns) {
    FormatSettings fs;
    const std::vector<std::tuple<std::string, double, std::string>> cases = {
        {"0.00", 3.14159, "3.14"},      {"#,##0", 1234567, "1,234,567"}, {"0.##", 2.5, "2.5"},
        {"0.##", 2, "2"},               {"#,##0.00", -1234.5, "-1,234.50"}, {"0.00;(0.00)", -5, "(5.00)"},
        {"'R '#,##0.00", 99.999, "R 100.00"}, {"000", 7, "007"},          {"0.00E+00", 12345, "1.23E+04"},
    };
    for (const auto& [pattern, v, want] : cases) EXPECT_EQ(formatFloat(pattern, v, fs), want) << pattern;
    fs.decimalSeparator = ',';
    fs.thousandSeparator = '.';
    EXPECT_EQ(formatFloat("#,##0.00", 1234.5, fs), "1.234,50");
}

TEST(ReportFormats, DirectivesAndDates) {
    FormatSettings fs;
    EXPECT_EQ(formatDirective("%2.2n", Value::number(1234.5), fs), "1,234.50");
    EXPECT_EQ(formatDirective("%2.2f", Value::number(1234.5), fs), "1234.50");
    EXPECT_EQ(formatDirective("%d", Value::number(12), fs), "12");
    fs.currencyString = "R ";
    EXPECT_EQ(formatDirective("%2.2m", Value::number(-10), fs), "-R 10.00");
    const double d = encodeDate(2024, 2, 29) + encodeTime(13, 5, 9);
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn:ss", d, fs), "2024-02-29 13:05:09");
    EXPECT_EQ(formatDateTime("d mmm yy, dddd", d, fs), "29 Feb 24, Thursday");
    EXPECT_EQ(formatDateTime("h:nn am/pm", d, fs), "1:05 pm");
    double parsed = 0;
    ASSERT_TRUE(parseDateTime("29/02/2024", fs, parsed));
    EXPECT_EQ(parsed, encodeDate(2024, 2, 29));
    EXPECT_FALSE(parseDateTime("not a date", fs, parsed));
    EXPECT_EQ(Value::date(encodeDate(1899, 12, 30)).toText(fs), "30/12/1899");
}

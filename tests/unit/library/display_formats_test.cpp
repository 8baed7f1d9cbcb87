// Fixed-point numbers of the classic pages: precision 10, the server's decimal separator, no
// thousands separator, halves away from zero on the value as written.
#include "library/display_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// "." in the expected text stands for the server's decimal separator.
std::string num(std::string text) {
    for (char& c : text)
        if (c == '.') c = ServerDecimalSeparator();
    return text;
}

TEST(FormatFixed, Cases) {
    const struct { double value; int decimals; const char* text; } cases[] = {
        {1234.5, 2, "1234.50"},              // no thousands separator
        {0, 2, "0.00"},
        {0, 0, "0"},
        {2.345, 2, "2.35"},                  // the half of the value as written goes up
        {1.005, 2, "1.01"},
        {-2.345, 2, "-2.35"},                // and away from zero
        {-0.004, 2, "0.00"},                 // no sign on a zero
        {30.1, 4, "30.1000"},
        {2.0 / 3.0, 4, "0.6667"},
        {1e-7, 4, "0.0000"},
        {123456789.125, 2, "123456789.10"},  // 10 significant digits, then the decimals
        {9999999999.4, 2, "9999999999.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), num(c.text)) << c.value;
    // Ten digits are kept: the fourth decimal lies beyond them and shows as 0.
    EXPECT_EQ(FormatFixed(-1234567.8916, 4), num("-1234567.8920"));
}

TEST(FormatFixed, BeyondTenDigitsAndNonNumbers) {
    EXPECT_EQ(FormatFixed(12345678901.0, 2), num("1.23456789E+10"));
    EXPECT_EQ(FormatFixed(-12345678906.0, 2), num("-1.234567891E+10"));
    EXPECT_EQ(FormatFixed(NAN, 2), "NAN");
    EXPECT_EQ(FormatFixed(-INFINITY, 2), "-INF");
}

TEST(FormatShortTime, HoursAndMinutesWithoutTheSeconds) {
    // In the C locale of the tests the time format is "%H:%M:%S".
    EXPECT_EQ(FormatShortTime(data::Time{14, 5, 0, 0}), "14:05");
    EXPECT_EQ(FormatShortTime(data::Time{0, 0, 0, 0}), "00:00");
    EXPECT_EQ(FormatShortTime(data::Time{9, 30, 59, 0}), "09:30");
}

TEST(FormatShortDate, AStoredValueByItsDate) {
    const data::Date d{2026, 3, 10};
    EXPECT_EQ(FormatShortDate(data::Value(d)), FormatShortDate(d));
    EXPECT_EQ(FormatShortDate(data::Value(data::Timestamp{d, data::Time{23, 59, 0, 0}})), FormatShortDate(d));
    EXPECT_EQ(FormatShortDate(data::Value()), "");
}

TEST(FormatShortDate, IsThePagesDateFormat) {
    // In the C locale of the tests the short date is "%m/%d/%y".
    EXPECT_EQ(ShortDateFormat().pickerFormat(), "mm/dd/y");
    EXPECT_EQ(FormatShortDate(data::Date{1980, 12, 31}), "12/31/80");
    data::Date read;
    ASSERT_TRUE(ParseShortDate("05/03/85", read));
    EXPECT_EQ(read, (data::Date{1985, 5, 3}));
    ASSERT_TRUE(ParseShortDate("05/03/2031", read));   // a four-digit year is taken as typed
    EXPECT_EQ(read, (data::Date{2031, 5, 3}));
    // The web layer given this format writes and reads the same texts.
    const std::chrono::year_month_day d{std::chrono::year{2026}, std::chrono::March, std::chrono::day{10}};
    EXPECT_EQ(web::formatDate(d, ShortDateFormat()), FormatShortDate(data::Date{2026, 3, 10}));
}

TEST(ParseShortDate, ReadsWhatFormatShortDateWrites) {
    for (const data::Date d : {data::Date{1990, 5, 17}, data::Date{2024, 2, 29}, data::Date{2001, 12, 31}}) {
        data::Date read;
        ASSERT_TRUE(ParseShortDate(FormatShortDate(d), read)) << FormatShortDate(d);
        EXPECT_EQ(read, d);
        EXPECT_TRUE(ParseShortDate(" " + FormatShortDate(d) + " ", read));   // blanks around
    }
    data::Date untouched{2000, 1, 1};
    for (const std::string& text : std::vector<std::string>{"", "   ", "tomorrow", FormatShortDate({1990, 5, 17}) + " x", "99/99/99"})
        EXPECT_FALSE(ParseShortDate(text, untouched)) << text;
    EXPECT_EQ(untouched, (data::Date{2000, 1, 1}));
}

}  // namespace

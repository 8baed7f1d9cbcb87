// Reading a double into decimal digits, with and without a limit of significant digits, and the
// fixed-decimals text.
#include "platform/numbers/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using numbers::Decimal;

TEST(DecimalText, ReadsTheShortestDigitsOrFewer) {
    EXPECT_EQ(Decimal::fromDouble(2.45).toString(), "245e-2");
    EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2).toString(), "30000000000000004e-17");   // every digit kept
    EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2, 15).toString(), "3e-1");                 // the noise dropped
    EXPECT_EQ(Decimal::fromDouble(853121.6249999999, 15).toDouble(), 853121.625);
    EXPECT_EQ(Decimal::fromDouble(999.96, 4).toString(), "1e3");                      // the carry adds a digit
    EXPECT_EQ(Decimal::fromDouble(-1e300).toString(), "-1e300");
    EXPECT_EQ(Decimal::fromDouble(5e-324).toString(), "5e-324");
    EXPECT_FALSE(Decimal::fromDouble(-0.0).negative());
    EXPECT_THROW(Decimal::fromDouble(NAN), std::domain_error);
    EXPECT_THROW(Decimal::fromDouble(-INFINITY), std::domain_error);

    const Decimal d = Decimal::fromDouble(1234.5);
    EXPECT_EQ(d.digits(), "12345");
    EXPECT_EQ(d.exponent(), -1);
    EXPECT_EQ(d.integerDigits(), 4);
    EXPECT_EQ(Decimal::fromDouble(0.05).integerDigits(), -1);
    EXPECT_EQ(Decimal().digits(), "0");
}

TEST(DecimalText, FixedDecimalsRoundHalfAwayFromZero) {
    const struct { double value; int decimals; const char* text; } cases[] = {
        {1234.5, 2, "1234.50"},   {1000.005, 2, "1000.01"}, {-2.5, 0, "-3"},
        {999.995, 2, "1000.00"},  {0.0005, 3, "0.001"},     {0.00049, 3, "0.000"},
        {-0.004, 2, "0.00"},      {0, 3, "0.000"},          {1e20, 0, "100000000000000000000"},
        {1250, -2, "1300"},       {-1.5e-7, 8, "-0.00000015"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decimal::fromDouble(c.value).fixed(c.decimals), c.text) << c.value;
    EXPECT_EQ(Decimal::fromDouble(99950).roundedToSignificant(3).toString(), "1e5");
    EXPECT_EQ(Decimal::fromDouble(12350).roundedToSignificant(0).toString(), "1e4");   // at least one digit
}

TEST(DecimalText, DoublesRoundedAndCleaned) {
    EXPECT_EQ(numbers::roundHalfAway(2.675, 2), 2.68);
    EXPECT_EQ(numbers::roundHalfAway(-1250, -2), -1300);
    EXPECT_TRUE(std::signbit(numbers::roundHalfAway(-0.004, 2)));   // the sign is kept on a zero
    EXPECT_TRUE(std::isnan(numbers::roundHalfAway(NAN, 2)));
    EXPECT_EQ(numbers::decimalValue(853121.6249999999, 15), 853121.625);
    EXPECT_EQ(numbers::decimalValue(-0.1 - 0.2, 15), -0.3);
    EXPECT_EQ(numbers::decimalValue(INFINITY, 15), INFINITY);
}

}  // namespace

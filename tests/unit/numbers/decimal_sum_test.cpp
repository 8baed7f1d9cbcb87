// Sums and differences of exact decimals.
#include "platform/numbers/decimal.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using numbers::Decimal;

TEST(DecimalSum, ExactSumsAndDifferences) {
    const struct { double a, b, sum, difference; } cases[] = {
        {0.1, 0.2, 0.3, -0.1},               // no binary residue
        {180, 0.125, 180.125, 179.875},
        {-5.5, 2.25, -3.25, -7.75},
        {1e20, 1e-5, 100000000000000000000.00001, 99999999999999999999.99999},
        {0, -7.1, -7.1, 7.1},
        {3.3, 3.3, 6.6, 0},
    };
    for (const auto& c : cases) {
        const Decimal a = Decimal::fromDouble(c.a), b = Decimal::fromDouble(c.b);
        EXPECT_EQ((a + b).toDouble(), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ((a - b).toDouble(), c.difference) << c.a << " - " << c.b;
    }
    EXPECT_FALSE((Decimal::fromDouble(3.3) - Decimal::fromDouble(3.3)).negative());
    EXPECT_EQ((Decimal::fromDouble(0.3) - Decimal::fromDouble(0.1)).toString(), "2e-1");
}

TEST(DecimalSum, TooManyDigitsIsRefused) {
    EXPECT_THROW(Decimal::fromDouble(1e30) + Decimal::fromDouble(1e-10), std::overflow_error);
}

}  // namespace

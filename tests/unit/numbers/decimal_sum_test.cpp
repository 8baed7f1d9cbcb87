// Sums, differences and rounded quotients of exact decimals.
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

// The quotient rounded once from its exact value: a quotient of exactly half a cent goes up, where
// binary division gives 397101.68499999994.
TEST(DecimalQuotient, RoundedOnceHalfAwayFromZero) {
    const struct {
        double a, b;
        int p;
        const char* text;
    } cases[] = {
        {7646987.148045, 19.257, -2, "397101.69"},
        {-7646987.148045, 19.257, -2, "-397101.69"},
        {7646987.148045, -19.257, -3, "-397101.685"},
        {10.05, 2, -2, "5.03"},          // 5.025
        {10, 3, -2, "3.33"},
        {20, 3, -2, "6.67"},
        {1, 3, -10, "0.3333333333"},
        {0.0049, 1, -2, "0.00"},
        {2.675, 0.001, 1, "2680"},       // 2675 at tens
        {1e-30, 7, -2, "0.00"},
        {0, 7, -2, "0.00"},
    };
    for (const auto& c : cases) {
        const Decimal q = Decimal::fromDouble(c.a).dividedAt(Decimal::fromDouble(c.b), c.p);
        EXPECT_EQ(q.fixed(c.p < 0 ? -c.p : 0), c.text) << c.a << " / " << c.b << " at " << c.p;
    }
    EXPECT_THROW(Decimal::fromDouble(1).dividedAt(Decimal(), -2), std::domain_error);
    EXPECT_THROW(Decimal::fromDouble(1e30).dividedAt(Decimal::fromDouble(1e-10), -2), std::overflow_error);
}

}  // namespace

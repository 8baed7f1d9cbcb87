// Rounding rules, the rounding mode around them, the whole-day range test and the numbers of
// decimals of the accounting database.
#include "library/rounding.h"
#include "money_fixture.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace money_test;

namespace {

// The power is the exponent of ten to round to: −2 rounds to hundredths and 2 rounds to hundreds.
struct RoundCase {
    int power;
    double value, expected;
};

// 1.005 becomes 1.01 even though its binary value lies just below 1.005. A power of 400 sends 5 to
// 0, a power of −400 leaves 1.25 unchanged, and 1e-300 rounds to 0.
TEST(Rounding, RoundSignedTakesHalvesAwayFromZeroOnTheValueAsWritten) {
    for (const RoundCase& c : std::initializer_list<RoundCase>{
             {-2, -1.006, -1.01}, {-2, 1.004, 1}, {-2, 1.005, 1.01}, {-2, -1.005, -1.01}, {-2, 9.995, 10},
             {0, 2.5, 3}, {0, -2.5, -3}, {0, 2.4999, 2}, {2, 1250, 1300}, {-2, 0.0049, 0}, {-2, 1e300, 1e300},
             {-2, 1e-300, 0}, {400, 5, 0}, {-400, 1.25, 1.25}})
        EXPECT_EQ(RoundSigned(c.power, c.value), c.expected) << c.power << " " << c.value;
}

// A single rounding step, so 2.45 to whole numbers gives 2. Compare 405, where the cascade of the
// same value gives 3.
TEST(Rounding, RoundUpToRoundsHalvesAwayFromZero) {
    for (const RoundCase& c : std::initializer_list<RoundCase>{
             {0, 2.5, 3}, {0, -2.5, -3}, {2, 1250, 1300}, {2, 1234, 1200}, {-2, 2.675, 2.68}, {-1, 2.45, 2.5},
             {0, 2.45, 2}})
        EXPECT_EQ(RoundUpTo(c.power, c.value), c.expected) << c.power << " " << c.value;
    // RoundUpTo reports a non-finite input by returning 0. RoundSigned and CascadeRoundUp throw
    // std::domain_error instead (415, 416).
    EXPECT_EQ(RoundUpTo(0, std::numeric_limits<double>::quiet_NaN()), 0);   // a failure gives 0
    EXPECT_EQ(RoundUpTo(0, std::numeric_limits<double>::infinity()), 0);
}

TEST(Rounding, CascadeRoundsEachStepFromTheOneBefore) {
    struct Case {
        int from, to;
        double value, expected;
    };
    // Each step rounds one decimal place off the previous step's result, from `from` decimals down
    // to `to`. Cases with extreme bounds must still finish and give the stated values.
    for (const Case& c : std::initializer_list<Case>{
             {1, 0, 2.45, 3},            // 2.45 -> 2.5 -> 3, where one rounding gives 2
             {1, 0, -2.45, -3},
             {0, 2, 1.2345, 1.2345},     // no step when to > from
             {4, 2, 1.23445, 1.24},      // 1.2345 -> 1.235 -> 1.24
             {3, 2, 2.4449, 2.45},
             {2, 2, 2.4449, 2.44},
             {3, 2, 0, 0},
             {2147483647, 2, 2.4449, 2.45},   // any range of decimals runs in bounded steps
             {1, -2147483647 - 1, 2.45, 0}})
        EXPECT_EQ(CascadeRoundUp(c.from, c.to, c.value), c.expected) << c.from << " " << c.to << " " << c.value;
    EXPECT_THROW(CascadeRoundUp(1, 0, std::numeric_limits<double>::quiet_NaN()), std::domain_error);
    EXPECT_THROW(RoundSigned(-2, std::numeric_limits<double>::infinity()), std::domain_error);
}

// Every routine must restore the caller's floating-point rounding mode, even when it throws. Each
// of the four modes is set in turn before the calls, and the test's own mode is restored at the
// end.
TEST(Rounding, TheCallersRoundingModeIsBackAfterEveryRoutineAlsoAfterAFailure) {
    const int saved = std::fegetround();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_TOWARDZERO, FE_UPWARD}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        RoundSigned(-2, 1.006);
        RoundUpTo(0, 2.5);
        RoundUpTo(0, nan);
        CascadeRoundUp(1, 0, 2.45);
        EXPECT_THROW(CascadeRoundUp(1, 0, nan), std::domain_error);
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(saved);
}

// Only the calendar days count. A range from 10:00 to 09:00 on one day includes 23:59 that day,
// while a range whose start day is after its end day contains nothing.
TEST(Rounding, DateBetweenComparesWholeDays) {
    struct Case {
        data::Timestamp from, to, date;
        bool expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {at(2026, 3, 1, 10), at(2026, 3, 1, 9), at(2026, 3, 1, 23, 59), true},
             {at(2026, 3, 1), at(2026, 3, 31), at(2026, 4, 1), false},
             {at(2026, 3, 1), at(2026, 3, 31), at(2026, 2, 28, 23, 59), false},
             {at(2026, 3, 1), at(2026, 3, 31), at(2026, 3, 31, 23, 59), true},
             {at(2026, 3, 31), at(2026, 3, 1), at(2026, 3, 15), false}})
        EXPECT_EQ(DateBetween(c.from, c.to, c.date), c.expected) << data::format::timestamp(c.date);
}

// The session routine and the connection routine must give the same count for each kind.
TEST_F(MoneyTest, DecimalsByKindFromTheSessionAndFromAConnection) {
    login("admin");
    // quantity 3, selling 2, cost 4; any other kind reads the cost decimals
    for (auto [kind, expected] : std::initializer_list<std::pair<int, int>>{{0, 3}, {1, 2}, {2, 4}, {7, 4}, {-1, 4}}) {
        EXPECT_EQ(GetPastelDecimals(kind), expected) << kind;
        EXPECT_EQ(PastelDecimals(con(), kind), expected) << kind;
    }
    EXPECT_EQ(PastelDecimals(broken(), 0), 2);   // a failure gives 2
}

}  // namespace

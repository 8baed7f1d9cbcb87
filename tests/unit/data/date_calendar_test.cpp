// The data layer's dates as the standard library's calendar dates and back.
#include "platform/data/value.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(DateCalendar, TheSameDayBothWays) {
    const data::Date days[] = {{2024, 2, 29}, {1899, 12, 30}, {2033, 11, 22}, {1, 1, 1}, {9999, 12, 31}};
    for (const auto& d : days) EXPECT_EQ(data::Date::fromCalendar(d.calendar()), d) << data::format::date(d);
    EXPECT_EQ((data::Date{2026, 3, 10}.calendar()), (year{2026} / March / 10));
    EXPECT_EQ(data::Date::fromCalendar(year{2024} / February / last), (data::Date{2024, 2, 29}));
    EXPECT_FALSE((data::Date{2025, 2, 29}.calendar().ok()));   // no such day: the caller can tell
}

}  // namespace

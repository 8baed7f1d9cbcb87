#include "platform/data/error.h"
#include "platform/data/value.h"

#include <gtest/gtest.h>

using data::Value;

TEST(Value, TextFormsAreFixedAndLocaleFree) {
    const struct { Value v; const char* text; } cases[] = {
        {Value(), ""},
        {Value(42), "42"},
        {Value(-7LL), "-7"},
        {Value(12.5), "12.5"},
        {Value(0.1), "0.1"},
        {Value(1234567.25), "1234567.25"},
        {Value(100.0), "100"},
        {Value(1e20), "1e+20"},
        {Value(true), "True"},
        {Value(data::Date{2026, 3, 4}), "2026-03-04"},
        {Value(data::Time{9, 5, 0}), "09:05:00"},
        {Value(data::Timestamp{{2026, 12, 31}, {23, 59, 58, 1234}}), "2026-12-31 23:59:58"},
        {Value(std::vector<double>{1.5, 0, 2}), "1.5, 0, 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.asString(), c.text);
}

TEST(Value, ConversionsOfNullAndText) {
    EXPECT_EQ(Value().asInteger(), 0);
    EXPECT_EQ(Value().asDouble(), 0);
    EXPECT_FALSE(Value().asBoolean());
    EXPECT_EQ(Value("  17 ").asInteger(), 17);
    EXPECT_EQ(Value("true").asInteger(), 1);
    EXPECT_TRUE(Value(2).asBoolean());
    EXPECT_TRUE(Value("True").asBoolean());
    EXPECT_FALSE(Value("false").asBoolean());
    EXPECT_DOUBLE_EQ(Value("3.25").asDouble(), 3.25);
    EXPECT_EQ(Value(2.5).asInteger(), 3);
    EXPECT_EQ(Value("2026-01-02 10:11:12").asDate(), (data::Date{2026, 1, 2}));
    EXPECT_THROW(Value("12,5").asDouble(), data::Error);
    EXPECT_THROW(Value("abc").asInteger(), data::Error);
    EXPECT_THROW(Value("2026-02-30").asDate(), data::Error);
}

TEST(Value, DateArithmetic) {
    const data::Date d{2024, 2, 28};
    EXPECT_EQ(d.addDays(1), (data::Date{2024, 2, 29}));
    EXPECT_EQ(d.addDays(30), (data::Date{2024, 3, 29}));
    EXPECT_EQ(data::Date::fromDays(0), (data::Date{1970, 1, 1}));
}

TEST(Value, DoublesRoundTripThroughText) {
    for (double d : {0.1 + 0.2, 1.0 / 3, 123456.789, -0.000123, 9007199254740993.0}) {
        double back = 0;
        ASSERT_TRUE(data::format::parseReal(Value(d).asString(), back));
        EXPECT_EQ(back, d);
    }
}

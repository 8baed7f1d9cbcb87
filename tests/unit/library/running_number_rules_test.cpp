// The successor rule of running numbers, the code text helpers and the LIKE pattern of searches.
#include "library/record_keys.h"
#include "library/sql_text.h"

#include <gtest/gtest.h>

namespace {

TEST(IncrementCode, Successors) {
    const struct { const char* in; const char* out; } cases[] = {
        {"ABC001", "ABC002"},          // plain increment, width kept
        {"ABC999", "ABD001"},          // the number wraps, the last letter advances
        {"AZ99", "BA01"},              // "Z" carries into the letter before it
        {"Z9", "A1"},                  // a carry out of the first character is dropped
        {"Z99", "A01"},
        {"999", "001"},                // no prefix: only the number restarts
        {"ABC", "ABD1"},               // no digits: width 0, number 1, prefix advances
        {"ABD9", "ABE1"},
        {"A1B2", "AB13"},              // digits gathered from anywhere, written after the prefix
        {"ab9", "AA1"},                // lower-case letters become "A"
        {"A-9", "AA1"},                // a hyphen at the carry position becomes "A" without carry
        {"", "1"},
        {"   ", "1"},
        {" 12", " 13"},                // the blank stays in the prefix
        {"1234567890", "000000001"},   // width capped at 9, the number beyond nine nines wraps
        {"X99999999999", "X000000000"},  // more than a 32-bit integer: 0, padded to nine
        {"X2147483647", "Y000000001"},   // the largest 32-bit value plus one exceeds nine nines
        {"SC0005", "SC0006"},
        {"000000009", "000000010"},
        {"00000002", "00000003"},
    };
    for (const auto& c : cases) EXPECT_EQ(IncrementCode(c.in), c.out) << "\"" << c.in << "\"";
}

TEST(CodeTextHelpers, PadReplicateAndInteger) {
    EXPECT_EQ(PadStr("0", " 7 ", 2, true), "007");
    EXPECT_EQ(PadStr("-", "ab", 3, false), "ab---");
    EXPECT_EQ(PadStr("0", "12", -1, true), "12");
    EXPECT_EQ(ReplicateStr("ab", 3), "ababab");
    EXPECT_EQ(ReplicateStr("ab", 0), "");
    EXPECT_EQ(ReplicateStr("ab", -2), "");

    const struct { const char* text; bool integer; } ints[] = {
        {"0", true},           {"-2147483648", true}, {"2147483647", true}, {"2147483648", false},
        {"-2147483649", false}, {" 42", true},        {"+7", true},         {"", false},
        {" ", false},          {"-", false},          {"$", false},         {"1.5", false},
        {"12a", false},        {"99999999999999999999", false},
    };
    for (const auto& c : ints) EXPECT_EQ(IsInteger(c.text), c.integer) << "\"" << c.text << "\"";
}

TEST(CodeTextHelpers, GuidShapes) {
    const std::string s = NewGuidString(), k = NewGuidKey();
    ASSERT_EQ(s.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(s[i], '-') << s;
    EXPECT_EQ(k.size(), 32u);
    EXPECT_EQ(k.find('-'), std::string::npos);
    EXPECT_EQ(k.find_first_not_of("0123456789ABCDEF"), std::string::npos) << k;
    EXPECT_NE(NewGuidKey(), k);
}

TEST(LikeContains, WildcardsAndTheEscapeCharacterAreLiteral) {
    EXPECT_EQ(LikeContains("Bright"), "%Bright%");
    EXPECT_EQ(LikeContains("100%_a\\b"), "%100\\%\\_a\\\\b%");
    EXPECT_EQ(LikeContains("O'Brien"), "%O'Brien%");   // the quote travels as a bound value
}

}  // namespace

// The opportunity line pages: how a remark text is cut into lines.
#include "activitypages/crm_sales_opp_remark.h"
#include "activitypages/product_grid.h"

#include <gtest/gtest.h>

namespace {

TEST(RemarkPieces, CutsEveryFortyCharactersUntilTheRestIsBlank) {
    const std::string forty(40, 'a');
    const struct { std::string text; std::vector<std::string> pieces; } cases[] = {
        {std::string(95, 'x'), {std::string(40, 'x'), std::string(40, 'x'), std::string(15, 'x')}},
        {"   \r\n  ", {}},                                         // blanks only: nothing
        {forty + "      \r\n", {forty}},                           // a blank rest ends it
        {"ab\r\ncd", {"ab\r\ncd"}},                                // breaks stay inside a piece
        {std::string(39, 'e') + "\xC3\xA9z", {std::string(39, 'e') + "\xC3\xA9", "z"}},   // characters, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(RemarkPieces(c.text), c.pieces) << c.text;
}

TEST(FixedText, WritesFixedDecimalsWithoutNegativeZero) {
    EXPECT_EQ(FixedText(1234.5, 2), "1234.50");
    EXPECT_EQ(FixedText(1.125, 2), "1.13");     // halves away from zero, as every number shown
    EXPECT_EQ(FixedText(-2.005, 2), "-2.01");
    EXPECT_EQ(FixedText(-0.001, 2), "0.00");
    EXPECT_EQ(FixedText(-12.345, 1), "-12.3");
}

}  // namespace

// The cost lines of an opportunity: the selling price the cost dialog proposes, and the totals of
// the stored lines in the home currency and in the opportunity's currency after each change.
#include "records_fixture.h"
#include "records/opportunity_costs.h"

#include <vector>

namespace records_test {
namespace {

TEST(CostSellingPrice, BaseIsCostTimesRateAndTheMarkUpIsAPercentOfIt) {
    const struct { const char *cost, *rate, *markUp, *price; } cases[] = {
        {"100", "1.5", "20", "180"},
        {"100", "1.5", "twenty", "150"},   // a mark-up that is no number counts 0
        {"100", "", "20", "0"},            // no rate: no base
        {"abc", "2", "20", "0"},
        {"0.2", "3", "20", "0.72"},        // exact: 0.2 x 3 is 0.6, not 0.6000000000000001
        // rounded to the cent as the grid shows it, halves away from zero
        {"33.35", "2", "12.5", "75.04"},             // 75.0375
        {"10", "1.2345", "12.345", "13.87"},         // 13.86899025
        {"0.005", "1", "0", "0.01"},
        {"-0.005", "1", "0", "-0.01"},
        {"-0.004", "1", "0", "0"},
        {" 10 ", "+1", "-10", "9"},
        {"1e3", "1", "0", "1000"},
        {"12345678.91", "1", "0.01", "12346913.48"},  // 12346913.477891
        // far below a cent: nothing, even beside a whole amount (beyond 38 digits exactly)
        {"1e-320", "1e-320", "1e-320", "0"},
        {"100", "1", "1e-300", "100"},
        {"1e-300", "1e300", "1e-300", "1"},
        // NaN and infinities are no numbers; a price beyond the field's 9999999999999.99 is none.
        {"10", "1", "nan", "10"},
        {"10", "1", "-inf", "10"},
        {"nan", "1", "20", "0"},
        {"10", "1", "1e20", nullptr},
        {"10", "1", "1e308", nullptr},
        {"1e308", "1e308", "0", nullptr},
        {"-9999999999999.99", "1", "0.01", nullptr},
        {"9999999999999.99", "1", "0", "9999999999999.99"},
    };
    for (const auto& c : cases) {
        const auto price = CostSellingPrice(c.cost, c.rate, c.markUp);
        if (c.price) EXPECT_EQ(price.value_or("<none>"), c.price) << c.cost << " " << c.rate << " " << c.markUp;
        else EXPECT_FALSE(price) << c.cost << " " << c.rate << " " << c.markUp << ": " << *price;
    }
}

// Stores the current opportunity's header and makes `customer` the account of a new one.
std::string storedOpportunity(const std::string& customer) {
    auto& s = UserSession();
    const std::string key = testenv::CrmSessionTest::newCustomerOpportunity(customer);
    s.tblOppHeader.post();
    s.tblOppCosts.close();
    s.tblOppCosts.open();
    return key;
}

std::string addCost(double orgCost, double rate, double markUp, double quotedBySupplier) {
    auto& c = UserSession().tblOppCosts;
    c.append();
    c["ORGCOST"] = orgCost;
    c["EXCHRATE"] = rate;
    c["MARKUP"] = markUp;
    c["SELLPRICE"] = std::stod(*CostSellingPrice(std::to_string(orgCost), std::to_string(rate), std::to_string(markUp)));
    c["QTEEXTERNAL"] = quotedBySupplier;
    c.post();
    return c["ID"].asString();
}

TEST_F(RecordsTest, CostTotalsInTheHomeAndTheOpportunitysCurrencyAfterEachChange) {
    auto& s = UserSession();
    struct Totals { double cost, selling, foreignCost, foreignSelling, quoted; };
    const struct {
        const char* customer;
        Totals first, both, afterDelete;
    } cases[] = {
        // home currency: the foreign amounts are the home amounts
        {"BRI001", {150, 180, 150, 180, 90}, {150.6, 180.72, 150.6, 180.72, 90.5}, {0.6, 0.72, 0.6, 0.72, 0.5}},
        // currency 4 at the header's rate 2 (entry method 0)
        {"CAP001", {150, 180, 300, 360, 90}, {150.6, 180.72, 301.2, 361.44, 90.5}, {0.6, 0.72, 1.2, 1.44, 0.5}},
        // currency 1 at the header's rate 4 (entry method 1)
        {"EAS001", {150, 180, 37.5, 45, 90}, {150.6, 180.72, 37.65, 45.18, 90.5}, {0.6, 0.72, 0.15, 0.18, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.customer);
        const std::string opp = storedOpportunity(c.customer);
        auto check = [&](const Totals& want, const char* step) {
            const OppCostTotals t = GetOppCostTotals(s);
            EXPECT_EQ(t.cost, want.cost) << step;
            EXPECT_EQ(t.selling, want.selling) << step;
            EXPECT_EQ(t.column("SELLPRICE"), want.selling) << step;
            EXPECT_EQ(t.column("QTEEXTERNAL"), want.quoted) << step;
            ASSERT_TRUE(t.foreignCost && t.foreignSelling) << step;
            EXPECT_EQ(*t.foreignCost, want.foreignCost) << step;
            EXPECT_EQ(*t.foreignSelling, want.foreignSelling) << step;
        };
        check({0, 0, 0, 0, 0}, "no lines");
        const std::string first = addCost(100, 1.5, 20, 90);
        check(c.first, "one line");
        addCost(0.2, 3, 20, 0.5);
        check(c.both, "two lines");
        ASSERT_TRUE(s.tblOppCosts.locate("ID", data::Value(first)));
        s.tblOppCosts.deleteRecord();
        check(c.afterDelete, "the first line deleted");
        EXPECT_EQ(count("OPPCOST", "OPPID", opp), 1);
    }
}

TEST_F(RecordsTest, CostTotalsFollowTheRateTheHeaderHoldsNotTheStoredOne) {
    auto& s = UserSession();
    storedOpportunity("CAP001");
    addCost(100, 1, 0, 0);
    s.tblOppHeader.edit();
    s.tblOppHeader["EXCHRATE"] = 2.5;   // typed on the page, not saved yet
    const OppCostTotals t = GetOppCostTotals(s);
    ASSERT_TRUE(t.foreignCost);
    EXPECT_EQ(*t.foreignCost, 250);
    s.tblOppHeader.cancel();
}

}  // namespace
}  // namespace records_test

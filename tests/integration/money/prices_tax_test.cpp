// Prices by list, special prices, customer agreements and category discounts in quantity bands,
// supplier prices, costs, tax codes, rates and amounts, and the store of a user.
#include "library/prices_tax.h"
#include "money_fixture.h"
#include "platform/data/error.h"

using namespace money_test;

namespace {

TEST(QuantityBandsRule, LaterMatchesOverwriteEarlierOnes) {
    struct Case {
        QuantityBands bands;
        double quantity, start, expected;
        int band;
    };
    const QuantityBands twoBands{1, 10, 0, 7.5, 7, 0};
    const QuantityBands threeBands{1, 10, 50, 7.5, 7, 6.5};
    for (const Case& c : std::initializer_list<Case>{
             {twoBands, 5, 0, 7.5, 1},
             {twoBands, 12, 0, 0, 0},       // at or above Qty02 with Qty03 0: nothing matches
             {twoBands, 12, 3, 3, 0},
             {twoBands, 0.5, 3, 3, 0},      // below Qty01
             {threeBands, 10, 0, 7, 2},
             {threeBands, 49, 0, 7, 2},
             {threeBands, 50, 0, 6.5, 3},
             {QuantityBands{1, 0, 0, 4, 0, 0}, 1000, 0, 4, 1},
             {QuantityBands{1, 0, 0, 0, 0, 0}, 1, 3, 0, 1},   // a band whose price is 0
         }) {
        EXPECT_EQ(c.bands.apply(c.quantity, c.start), c.expected) << c.quantity;
        EXPECT_EQ(c.bands.band(c.quantity), c.band) << c.quantity;
    }
}

TEST_F(MoneyTest, ListPricesOfTheSessionFamily) {
    login("admin");
    EXPECT_EQ(GetDefaultPriceRegime(), 1);
    for (auto [list, expected] : std::initializer_list<std::pair<int, double>>{{1, 10}, {3, 8.1234}, {10, 12}, {0, 0}, {11, 0}})
        EXPECT_EQ(GetRegimePrice("PEN-BLUE", "", list), expected) << list;
    EXPECT_EQ(GetRegimePrice("PEN-BLUE", "009", 1), 0);

    EXPECT_EQ(GetCustomerRegimePrice("PEN-BLUE", "", "OBR001"), 10);       // 9.995 to 2 decimals
    EXPECT_EQ(GetCustomerRegimePrice("PAPER-A4", "", "OBR001"), 48.13);
    EXPECT_EQ(GetCustomerRegimePrice("PEN-BLUE", "", "BRI001"), 0);        // no price list
    EXPECT_EQ(GetCustomerRegimePrice("PEN-BLUE", "", "NOBODY"), 0);
}

TEST_F(MoneyTest, CustomerItemPriceFromAgreementCategoryDiscountOrList) {
    login("admin");
    struct Case {
        const char* item;
        const char* customer;
        data::Timestamp date;
        double quantity, price, discount;
        bool found;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"PEN-BLUE", "OBR001", at(2026, 3, 15, 10), 5, 7.5, 0, true},     // own price, first band
             {"PEN-BLUE", "OBR001", at(2026, 3, 15, 10), 10, 10, 5, true},     // Qty02 reached, Qty03 0: list price
             {"PEN-BLUE", "OBR001", at(2026, 6, 30), 5, 7.5, 0, true},         // expires at this moment
             {"PEN-BLUE", "OBR001", at(2026, 6, 30, 10), 5, 10, 5, true},      // expired: category discount
             {"PEN-BLUE", "OBR001", at(2026, 3, 15), 0.5, 10, 0, false},       // below every band
             {"PAPER-A4", "OBR001", at(2026, 3, 15), 5, 48.13, 0, false},      // expired, no category row
             {"DESK-1600", "BRI001", at(2026, 3, 15), 1, 0, 0, false},         // no list, no agreement
         }) {
        double discount = -1;
        bool found = !c.found;
        EXPECT_EQ(GetCustomerItemPrice(c.item, "", c.customer, c.date, c.quantity, discount, found), c.price)
            << c.item << " " << c.customer << " " << data::format::timestamp(c.date) << " " << c.quantity;
        EXPECT_EQ(discount, c.discount) << c.item << " " << c.quantity;
        EXPECT_EQ(found, c.found) << c.item << " " << c.quantity;
    }
}

TEST_F(MoneyTest, CostsAndSupplierPrices) {
    login("admin");
    EXPECT_EQ(GetItemCost("PEN-BLUE", "", 3, false), 5.5);
    EXPECT_EQ(GetItemCost("PEN-BLUE", "", 3, true), 12);     // SellExcl10
    EXPECT_EQ(GetItemCost("PEN-BLUE", "009", 3, false), 0);
    EXPECT_THROW(GetItemCost("PEN-BLUE", "", 14, false), data::Error);

    struct Case {
        const char* item;
        double quantity;
        bool useSellingPrice;
        double expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"CHAIR-EXEC", 5, false, 100},       // the valid row; the expired preferred one is passed over
             {"CHAIR-EXEC", 12, false, 55.5},     // no band matches: the cost
             {"CHAIR-EXEC", 12, true, 70},
             {"PAPER-A4", 20, false, 52.5},       // the preferred of the valid rows
             {"CABLE-HDMI", 5, false, 15},        // 30 in the supplier's currency (entry method 0, rate 2)
             {"CABLE-HDMI", 0.5, false, 55.5},    // the cost is a home amount: not converted
             {"DESK-1600", 1, false, 55.5},       // the band gives 0
             {"PEN-BLUE", 5, false, 5.5},         // no supplier price
         })
        EXPECT_EQ(GetSupplierPrice(c.item, "", 3, c.quantity, c.useSellingPrice), c.expected)
            << c.item << " " << c.quantity << " " << c.useSellingPrice;
}

TEST_F(MoneyTest, SpecialAndListPricesOfTheConnectionFamily) {
    struct Case {
        const char* item;
        const char* store;
        data::Timestamp date;
        double special;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"PEN-BLUE", "", at(2026, 3, 15, 10), 9},
             {"PEN-BLUE", "", at(2026, 3, 1), 9},
             {"PEN-BLUE", "", at(2026, 3, 31, 23, 59), 9},
             {"PEN-BLUE", "", at(2026, 4, 1), 0},
             {"PEN-BLUE", "", at(2026, 2, 28, 23, 59), 0},
             {"PEN-BLUE", "009", at(2026, 3, 15), 0},
             {"TONER-12A", "002", at(2026, 3, 15), 0},
         })
        EXPECT_EQ(PastelSpecialPrice(con(), c.item, c.store, c.date), c.special)
            << c.item << " '" << c.store << "' " << data::format::timestamp(c.date);
    EXPECT_EQ(PastelSpecialPrice(broken(), "PEN-BLUE", "", at(2026, 3, 15)), 0);

    // The lower special price wins; one above the list price or of 0 is ignored; no rounding.
    EXPECT_EQ(PastelRegimePrice(con(), "PEN-BLUE", "", 1, at(2026, 3, 15)), 9);
    EXPECT_EQ(PastelRegimePrice(con(), "PEN-BLUE", "", 1, at(2026, 4, 15)), 10);
    EXPECT_EQ(PastelRegimePrice(con(), "PEN-BLUE", "", 3, at(2026, 3, 15)), 8.1234);
    EXPECT_EQ(PastelRegimePrice(con(), "PAPER-A4", "", 2, at(2026, 3, 15)), 48.125);
    EXPECT_EQ(PastelRegimePrice(con(), "PEN-BLUE", "009", 1, at(2026, 3, 15)), 0);
    EXPECT_EQ(PastelRegimePrice(con(), "PEN-BLUE", "", 11, at(2026, 4, 15)), 0);

    // The customer's list, cascaded from 3 to 2 decimals; 0 without customer, item or store row.
    struct Selling {
        const char* item;
        const char* store;
        const char* customer;
        data::Timestamp date;
        double expected;
    };
    for (const Selling& c : std::initializer_list<Selling>{
             {"PEN-BLUE", "", "OBR001", at(2026, 3, 15), 9},
             {"PEN-BLUE", "", "OBR001", at(2026, 4, 15), 10},     // 9.995
             {"PAPER-A4", "", "OBR001", at(2026, 3, 15), 48.13},  // special price 0 ignored
             {"PEN-BLUE", "", "BRI001", at(2026, 4, 15), 0},      // no price list
             {"PEN-BLUE", "", "NOBODY", at(2026, 4, 15), 0},
             {"PEN-BLUE", "009", "OBR001", at(2026, 4, 15), 0},
             {"NO-SUCH-ITEM", "", "OBR001", at(2026, 4, 15), 0},
         })
        EXPECT_EQ(PastelSellingPrice(con(), c.item, c.store, c.customer, c.date), c.expected)
            << c.item << " '" << c.store << "' " << c.customer << " " << data::format::timestamp(c.date);
}

TEST_F(MoneyTest, DiscountsAndTaxCodes) {
    login("admin");
    EXPECT_EQ(GetCustomerDiscount("OBR001"), 250);
    EXPECT_EQ(GetCustomerDiscount("NOBODY"), 0);
    EXPECT_EQ(GetItemDiscountType("PEN-BLUE"), 3);
    EXPECT_EQ(GetItemDiscountType("NO-SUCH-ITEM"), 0);

    EXPECT_EQ(GetItemTaxCode("OBR001", "PEN-BLUE"), 1);    // no override: the item's
    EXPECT_EQ(GetItemTaxCode("BRI001", "PEN-BLUE"), 5);    // OverRideTax 1
    EXPECT_EQ(GetItemTaxCode("CAP001", "PEN-BLUE"), 12);   // OverRideTax 2
    EXPECT_EQ(GetItemTaxCode("NOBODY", "DESK-1600"), 2);
    EXPECT_EQ(GetLedgerTaxCode("1000000", "OBR001"), 1);
    EXPECT_EQ(GetLedgerTaxCode("1000000", "BRI001"), 5);
}

TEST_F(MoneyTest, TaxRatesAndAmountsOfTheTwoFamilies) {
    login("admin");
    EXPECT_EQ(GetTaxRate(5), 10);
    EXPECT_EQ(GetTaxRate(12), 12.34);
    EXPECT_EQ(GetTaxRate(0), 0);
    EXPECT_THROW(GetTaxRate(100), data::Error);
    EXPECT_EQ(PastelTaxRate(con(), 12), 12.34);
    EXPECT_EQ(PastelTaxRate(con(), 100), 0);
    EXPECT_EQ(PastelTaxRate(con(), 0), 0);
    EXPECT_EQ(PastelTaxRate(broken(), 1), 0);

    struct Case {
        int code;
        double amount, session, connection;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1, 10.03, 1.50, 1.51},     // 1.5045: rounded once, or 1.505 and then 1.51
             {1, -10.03, -1.50, -1.51},
             {1, 100, 15, 15},
             {5, 10.05, 1.01, 1.01},     // 1.005 exactly
             {12, 100, 12.34, 12.34},
             {2, 100, 0, 0},             // rate 0
             {1, 0, 0, 0},
         }) {
        EXPECT_EQ(CalcTaxAmount(c.code, c.amount), c.session) << c.code << " " << c.amount;
        EXPECT_EQ(PastelTaxAmount(con(), c.code, c.amount), c.connection) << c.code << " " << c.amount;
    }
    EXPECT_EQ(PastelTaxAmount(broken(), 1, 100), 0);
}

TEST_F(MoneyTest, StoreOfAUserByTheTwoRules) {
    // service1 is accounting user 3, type 3, whose group 202 has a blank store
    login("service1");
    EXPECT_EQ(GetUserStore(), "003");
    std::string store;
    for (auto [user, expected] : std::initializer_list<std::pair<int, const char*>>{
             {3, "001"}, {8, "002"}, {2, "002"}, {5, "001"}, {1, "001"}, {9999, "001"}}) {
        PastelUserStore(con(), user, store);
        EXPECT_EQ(store, expected) << user;
    }
    EXPECT_THROW(PastelUserStore(broken(), 3, store), data::Error);
    logout();

    login("sales1");   // type 2: group 201
    EXPECT_EQ(GetUserStore(), "002");
}

}  // namespace

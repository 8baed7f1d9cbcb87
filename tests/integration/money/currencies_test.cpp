// Exchange rates by period, the three converters and the currency symbols.
#include "library/currencies.h"
#include "money_fixture.h"
#include "platform/data/error.h"

using namespace money_test;

namespace {

// CurrencyFile renamed away for the scope: every read of it fails.
struct NoCurrencyFile : MoneyTest::Changed {
    NoCurrencyFile() : Changed("ALTER TABLE CurrencyFile RENAME TO CurrencyFileAway", "ALTER TABLE CurrencyFileAway RENAME TO CurrencyFile") {}
};

TEST_F(MoneyTest, CurrencyLookUps) {
    login("admin");
    EXPECT_EQ(GetCustomerCurrency("OBR001"), 1);
    EXPECT_EQ(GetCustomerCurrency("NOBODY"), 0);
    EXPECT_EQ(GetCurrencyEntryMethod(1), 1);
    EXPECT_EQ(GetCurrencyEntryMethod(4), 0);
    EXPECT_EQ(GetCurrencyEntryMethod(8), 0);   // no row
    EXPECT_EQ(PastelEntryMethod(con(), 1), 1);
    EXPECT_EQ(PastelEntryMethod(broken(), 1), 0);
}

TEST_F(MoneyTest, ExchangeRateOfTheDatesPeriod) {
    login("admin");
    struct Case {
        int currency;
        data::Timestamp date;
        double session, connection;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, at(2026, 3, 15), 1, 1},
             {1, at(2026, 3, 15), 3, 3},
             {1, at(2026, 4, 15), 0, 0},            // no rate in that period
             {8, at(2026, 3, 15), 0, 0},            // no CurrencyFile row
             {1, at(2026, 12, 31), 12, 12},         // period 13 with 12 periods in use
             {1, at(2026, 1, 31, 10), 18, 12},      // the time of day leaves period 1 for the connection routine
         }) {
        bool failedRead = true;
        EXPECT_EQ(GetExchangeRate(c.currency, c.date, &failedRead), c.session)
            << c.currency << " " << data::format::timestamp(c.date);
        EXPECT_FALSE(failedRead);
        EXPECT_EQ(PastelExchangeRate(con(), c.currency, c.date), c.connection)
            << c.currency << " " << data::format::timestamp(c.date);
    }

    // No period in use: the session routine reads period 1, the connection routine fails.
    {
        Changed none("UPDATE LedgerParameters SET NumberPeriodsThis = 0", "UPDATE LedgerParameters SET NumberPeriodsThis = 12");
        EXPECT_EQ(GetExchangeRate(1, at(2026, 3, 15)), 18);
        EXPECT_THROW(PastelExchangeRate(con(), 1, at(2026, 3, 15)), data::Error);
    }
    EXPECT_EQ(PastelExchangeRate(broken(), 0, at(2026, 3, 15)), 1);   // without a query
    EXPECT_THROW(PastelExchangeRate(broken(), 1, at(2026, 3, 15)), data::Error);
}

TEST_F(MoneyTest, AFailedRateReadGivesOneAndSaysSo) {
    login("admin");
    NoCurrencyFile away;
    bool failedRead = false;
    EXPECT_EQ(GetExchangeRate(1, at(2026, 3, 15), &failedRead), 1);
    EXPECT_TRUE(failedRead);
    EXPECT_EQ(GetExchangeRate(0, at(2026, 3, 15), &failedRead), 1);
    EXPECT_FALSE(failedRead);
}

TEST_F(MoneyTest, ConvertersMultiplyOrDivideByEntryMethodAndFlag) {
    login("admin");
    // currency 4: entry method 0; currency 1: entry method not 0; 2 selling decimals
    struct Case {
        int currency;
        bool reverse;
        double amount, rate, toForeign, fromForeign, connection;
    };
    for (const Case& c : std::initializer_list<Case>{
             {4, false, 100, 2, 200, 50, 200},
             {1, false, 100, 2, 50, 200, 50},
             {4, true, 100, 2, 50, 200, 50},
             {1, true, 100, 2, 200, 50, 200},
             {4, false, 100, 0, 100, 100, 100},          // a rate of 0 counts as 1
             {8, false, 100, 2, 200, 50, 200},           // no row: entry method 0
             {1, false, 10, 3, 3.33, 30, 3.33},
             {1, false, -10, 3, -3.33, -30, -3.33},
             {1, false, 20, 3, 6.67, 60, 6.67},
             {0, false, 123.456, 7, 123.46, 17.64, 123.46},   // home currency: only rounded going out
             {-1, false, 2.5, 4, 2.5, 0.63, 2.5},
             {4, false, 1.0025, 2, 2.01, 0.5, 2.01},
             // A quotient of exactly half a cent, which binary division leaves just below it.
             {1, false, 7646987.148045, 19.257, 397101.69, 147258031.51, 397101.69},
             {4, false, 7646987.148045, 19.257, 147258031.51, 397101.69, 147258031.51},
         }) {
        EXPECT_EQ(ConvertToForeign(c.currency, c.reverse, c.amount, c.rate), c.toForeign)
            << c.currency << " " << c.reverse << " " << c.amount << " at " << c.rate;
        EXPECT_EQ(ConvertFromForeign(c.currency, c.reverse, c.amount, c.rate), c.fromForeign)
            << c.currency << " " << c.reverse << " " << c.amount << " at " << c.rate;
        EXPECT_EQ(PastelConvertCurrency(con(), c.currency, c.reverse, c.amount, c.rate), c.connection)
            << c.currency << " " << c.reverse << " " << c.amount << " at " << c.rate;
    }
    // The session converters round once, the connection converter cascades from 3 decimals.
    EXPECT_EQ(ConvertToForeign(0, false, 2.4449, 1), 2.44);
    EXPECT_EQ(PastelConvertCurrency(con(), 0, false, 2.4449, 1), 2.45);
}

TEST_F(MoneyTest, AConverterWithoutEntryMethodOnlyRounds) {
    login("admin");
    NoCurrencyFile away;
    EXPECT_EQ(ConvertToForeign(1, false, 10.006, 3), 10.01);
    EXPECT_EQ(ConvertFromForeign(4, false, 10.006, 3), 10.01);
    EXPECT_EQ(PastelConvertCurrency(con(), 1, false, 10, 4), 40);   // entry method 0 on failure
}

TEST_F(MoneyTest, CurrencySymbols) {
    std::string symbol = "kept";
    PastelCurrencySymbol(con(), 1, symbol);
    EXPECT_EQ(symbol, "$  ");
    PastelCurrencySymbol(con(), 0, symbol);
    EXPECT_EQ(symbol, "R  ");
    PastelCurrencySymbol(con(), 8, symbol);
    EXPECT_EQ(symbol, "");
    PastelCurrencySymbol(broken(), 99, symbol);
    EXPECT_EQ(symbol, "€");
    PastelCurrencySymbol(broken(), 1, symbol);
    EXPECT_EQ(symbol, "");
    symbol = "kept";
    PastelHomeCurrencySymbol(broken(), symbol);
    EXPECT_EQ(symbol, "");
}

}  // namespace

#pragma once
// A logged-in session (admin, CRM user 1) against fresh demo databases whose accounting values
// for the current records are known: BRI001 trades in the home currency with a discount of
// 12.5 % and salesman S02 on its own address; CAP001 trades in currency 4 (entry method 0, rate 2
// in every period) and EAS001 in currency 1 (entry method 1, rate 4); 2 selling decimals; tax
// code 1 is 15 %, code 2 is 0 %; PAPER-A4 takes discounts (type 1), CHAIR-EXEC does not (type 2).
#include "platform/data/query.h"
#include "records/user_session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace records_test {

class RecordsTest : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("records", {}, 50);
        std::string rates4 = "UPDATE CurrencyFile SET RateThis01 = 2", rates1 = "UPDATE CurrencyFile SET RateThis01 = 4";
        for (int p = 2; p <= 13; ++p) {
            const std::string n = (p < 10 ? "0" : "") + std::to_string(p);
            rates4 += ", RateThis" + n + " = 2";
            rates1 += ", RateThis" + n + " = 4";
        }
        for (const std::string& sql : {
                 rates4 + " WHERE CurrCode = 4",
                 rates1 + " WHERE CurrCode = 1",
                 std::string("UPDATE InventoryParameters SET SellDecimals = 2"),
                 std::string("UPDATE TaxParameters SET TaxPercent01 = 1500, TaxPercent02 = 0"),
                 std::string("UPDATE CustomerMaster SET CurrencyCode = 0, Discount = 1250 WHERE CustomerCode = 'BRI001'"),
                 std::string("UPDATE CustomerMaster SET CurrencyCode = 4, Discount = 0 WHERE CustomerCode = 'CAP001'"),
                 std::string("UPDATE CustomerMaster SET CurrencyCode = 1, Discount = 1000 WHERE CustomerCode = 'EAS001'"),
                 std::string("UPDATE DeliveryAddresses SET SalesmanCode = 'S02' WHERE CustomerCode = 'BRI001' AND CustDelivCode = ''"),
                 std::string("UPDATE Inventory SET DiscountType = 1 WHERE ItemCode = 'PAPER-A4'"),
                 std::string("UPDATE Inventory SET DiscountType = 3 WHERE ItemCode = 'PEN-BLUE'"),
                 std::string("UPDATE Inventory SET DiscountType = 2 WHERE ItemCode = 'CHAIR-EXEC'"),
             })
            accountingExecute(sql);
    }

    void SetUp() override {
        CrmSessionTest::SetUp();
        login("admin");
    }

    // One column of the committed row whose key column holds the key; nullopt without a row.
    std::optional<data::Value> stored(const std::string& table, const std::string& column, const std::string& keyColumn,
                                      const std::string& key) {
        auto& s = UserSession();
        data::Query q{s.qorcrm, "SELECT " + column + " FROM " + table + " WHERE " + keyColumn + " = :K", s.TransDefault};
        q.param("K", key).open();
        if (q.eof()) return std::nullopt;
        return q.field(0).value();
    }
    std::string storedText(const std::string& table, const std::string& column, const std::string& keyColumn,
                           const std::string& key) {
        const auto v = stored(table, column, keyColumn, key);
        return v ? v->asString() : "<no row>";
    }
    int count(const std::string& table, const std::string& keyColumn, const std::string& key) {
        auto& s = UserSession();
        data::Query q{s.qorcrm, "SELECT COUNT(*) FROM " + table + " WHERE " + keyColumn + " = :K", s.TransDefault};
        q.param("K", key).open();
        return q.field(0).asInteger();
    }
    int rows(const std::string& table) {
        auto& s = UserSession();
        data::Query q{s.qorcrm, "SELECT COUNT(*) FROM " + table, s.TransDefault};
        q.open();
        return q.field(0).asInteger();
    }
    static void crmExecute(const std::string& sql) { testenv::sysdbaExecute(crmDb, sql); }
};

}  // namespace records_test

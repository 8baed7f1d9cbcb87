#pragma once
// A logged-in session (admin, CRM user 1) against fresh demo databases whose accounting values
// for products are known: BRI001 trades in the home currency (its own address has salesman S02),
// CAP001 in currency 4 (entry method 0, rate 2 in every period: a foreign amount is twice the
// home amount); 2 selling and quantity decimals; tax code 1 is 15 %; PAPER-A4 (unit REAM, cost 30.25) and
// TONER-12A (cost 800.1) carry tax code 1 in every store. The admin's accounting store is 002 (both
// families of routines find its rows).
#include "platform/data/query.h"
#include "platform/web/pages/application.h"
#include "platform/web/pages/page.h"
#include "records/user_session.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <optional>
#include <string>

namespace task_products_test {

class TaskProductsTest : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        // The database refuses HDMI cables as products of the demo prospect task SCR001.
        CreateDatabases("task_products",
                        "CREATE EXCEPTION E_NO_CABLES 'no cables for this task';\n"
                        "GRANT USAGE ON EXCEPTION E_NO_CABLES TO PUBLIC;\n"
                        "SET TERM ^ ;\n"
                        "CREATE TRIGGER NO_CABLES FOR TASKPRODUCTS BEFORE INSERT AS BEGIN "
                        "IF (NEW.PRDCODE = 'CABLE-HDMI' AND NEW.NOTEID = 'D1000000-0000-4000-8000-000000000009') "
                        "THEN EXCEPTION E_NO_CABLES; END^\n"
                        "SET TERM ; ^",
                        50);
        std::string rates4 = "UPDATE CurrencyFile SET RateThis01 = 2";
        for (int p = 2; p <= 13; ++p) rates4 += ", RateThis" + std::string(p < 10 ? "0" : "") + std::to_string(p) + " = 2";
        for (const std::string& sql : {
                 rates4 + " WHERE CurrCode = 4",
                 std::string("UPDATE AccountUser SET DefaultStoreCode = '002' WHERE ID = 1"),
                 std::string("UPDATE InventoryParameters SET SellDecimals = 2, QtyDecimals = 2"),
                 std::string("UPDATE TaxParameters SET TaxPercent01 = 1500, TaxPercent02 = 0"),
                 std::string("UPDATE CustomerMaster SET CurrencyCode = 0 WHERE CustomerCode = 'BRI001'"),
                 std::string("UPDATE CustomerMaster SET CurrencyCode = 4 WHERE CustomerCode = 'CAP001'"),
                 std::string("UPDATE DeliveryAddresses SET SalesmanCode = 'S02' WHERE CustomerCode = 'BRI001' AND CustDelivCode = ''"),
                 std::string("UPDATE Inventory SET SalesTaxType = 1, UnitSize = 'REAM' WHERE ItemCode = 'PAPER-A4'"),
                 std::string("UPDATE Inventory SET SalesTaxType = 1, UnitSize = 'EACH' WHERE ItemCode IN ('TONER-12A', 'PEN-BLUE')"),
                 std::string("UPDATE MultiStoreTrn SET CostThis13 = 30.25, CostThis12 = 30.25 WHERE ItemCode = 'PAPER-A4'"),
                 std::string("UPDATE MultiStoreTrn SET CostThis13 = 800.1, CostThis12 = 800.1 WHERE ItemCode = 'TONER-12A'"),
                 std::string("UPDATE MultiStoreTrn SET CostThis13 = 7.5, CostThis12 = 7.5 WHERE ItemCode = 'PEN-BLUE'"),
             })
            accountingExecute(sql);
    }

    struct LoginStandIn : web::Page {
        explicit LoginStandIn(web::PageContext& ctx) : Page(ctx) {}
    };

    // The session of an application that renders the system's templates.
    void SetUp() override {
        web::AppSettings st;
        st.templateDir = std::filesystem::path(CRM_SOURCE_DIR) / "Templates";
        st.cacheRoot = std::filesystem::temp_directory_path() / ("task-products-test-" + std::to_string(::getpid()));
        app = std::make_unique<web::Application>(st);
        app->setLoginPage<LoginStandIn>();
        session = app->createSession("browser", {});
        session->attach(std::make_unique<TIWUserSession>());
        scope = std::make_unique<web::SessionScope>(session.get());
        login("admin");
    }

    // One column of the committed row whose key column holds the key; nullopt without a row.
    std::optional<data::Value> stored(const std::string& table, const std::string& column, const std::string& keyColumn,
                                      const std::string& key) {
        auto& s = UserSession();
        data::Query q{s.qorcrm, "SELECT " + column + " FROM " + table + " WHERE " + keyColumn + " = :K", s.TransDefault};
        q.param("K", key).open();
        if (q.eof()) return std::nullopt;
        return q.field(size_t{0}).value();
    }
    std::string storedText(const std::string& table, const std::string& column, const std::string& keyColumn,
                           const std::string& key) {
        const auto v = stored(table, column, keyColumn, key);
        return v ? v->asString() : "<no row>";
    }
    int rows(const std::string& table) {
        auto& s = UserSession();
        data::Query q{s.qorcrm, "SELECT COUNT(*) FROM " + table, s.TransDefault};
        q.open();
        return q.field(size_t{0}).asInteger();
    }
    static void crmExecute(const std::string& sql) { testenv::sysdbaExecute(crmDb, sql); }
};

}  // namespace task_products_test

#pragma once
// A logged-in session against fresh demo databases whose money settings are known values:
// periods of 2026 (period 12 ends on 30 December, period 13 is the 31st), decimals 3 / 2 / 4
// (quantity, selling, cost), a few tax rates, terms, currency rates, prices and agreements.
#include "platform/data/connection.h"
#include "support/crm_session.h"
#include "support/testenv.h"

#include <cstdio>
#include <memory>
#include <string>

namespace money_test {

inline data::Timestamp at(int y, int m, int d, int hour = 0, int minute = 0) {
    return data::Timestamp{data::Date{y, m, d}, data::Time{hour, minute, 0}};
}

class MoneyTest : public testenv::CrmSessionTest {
protected:
    static void SetUpTestSuite() {
        CreateDatabases("money", crmSetup(), 50);
        std::string periods = "UPDATE LedgerParameters SET NumberPeriodsThis = 12, HomeCurrencyFormat = '01R  #,##0.00'";
        static const int lastDay[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 30};
        for (int m = 1; m <= 12; ++m) {
            char buf[96];
            std::snprintf(buf, sizeof buf, ", PerStartThis%02d = '2026-%02d-01', PerEndThis%02d = '2026-%02d-%02d'", m, m, m,
                          m, lastDay[m - 1]);
            periods += buf;
        }
        periods += ", PerStartThis13 = '2026-12-31', PerEndThis13 = '2026-12-31'";
        for (const std::string& sql : {
                 periods,
                 std::string("UPDATE InventoryParameters SET QtyDecimals = 3, SellDecimals = 2, CostDecimals = 4"),
                 std::string("UPDATE TaxParameters SET TaxPercent01 = 1500, TaxPercent02 = 0, TaxPercent05 = 1000, "
                             "TaxPercent12 = 1234"),
                 std::string("UPDATE CustSuppParameters SET DefaultPriceRegime = 1, "
                             "PTermDays02 = 14, TermPercent02 = 250000, TermDays02 = 7, TermInvPer02 = 'I', "
                             "PTermDays03 = 30, TermPercent03 = 250000, TermDays03 = 10, TermInvPer03 = 'P', "
                             "PTermDays60 = 60, TermInvPer60 = 'P'"),
                 // currency 1: entry method 1, a rate per period, none in April; currency 4: entry
                 // method 0, rate 2 all year; currency 8 has no row
                 std::string("UPDATE CurrencyFile SET RateThis01 = 18, RateThis02 = 2, RateThis03 = 3, RateThis04 = 0, "
                             "RateThis12 = 12, RateThis13 = 13, FieldFormat = '01$  #,##0.00' WHERE CurrCode = 1"),
                 std::string("UPDATE CurrencyFile SET RateThis01 = 2, RateThis02 = 2, RateThis03 = 2, RateThis04 = 2, "
                             "RateThis05 = 2, RateThis06 = 2, RateThis07 = 2, RateThis08 = 2, RateThis09 = 2, "
                             "RateThis10 = 2, RateThis11 = 2, RateThis12 = 2, RateThis13 = 2 WHERE CurrCode = 4"),
                 std::string("DELETE FROM CurrencyFile WHERE CurrCode = 8"),
                 // prices of PEN-BLUE in the main store, with a special price in March
                 std::string("UPDATE MultiStoreTrn SET SellExcl01 = 10, SellExcl02 = 9.995, SellExcl03 = 8.1234, "
                             "SellExcl10 = 12, CostThis03 = 5.5, SpecialStartDate = '2026-03-01', "
                             "SpecailEndDate = '2026-03-31', SpecialPriceExcl = 9 WHERE ItemCode = 'PEN-BLUE' AND StoreCode = ''"),
                 std::string("UPDATE MultiStoreTrn SET SellExcl02 = 48.125, CostThis03 = 55.5, SellExcl10 = 70, "
                             "SpecialStartDate = '2026-03-01', SpecailEndDate = '2026-03-31', SpecialPriceExcl = 0 "
                             "WHERE StoreCode = '' AND ItemCode IN ('PAPER-A4', 'CHAIR-EXEC', 'CABLE-HDMI', 'DESK-1600')"),
                 std::string("UPDATE Inventory SET Category = '001', SalesTaxType = 1, DiscountType = 3 WHERE ItemCode = 'PEN-BLUE'"),
                 std::string("UPDATE Inventory SET Category = '002' WHERE ItemCode = 'PAPER-A4'"),
                 std::string("UPDATE Inventory SET Category = '003', SalesTaxType = 2 WHERE ItemCode = 'DESK-1600'"),
                 std::string("UPDATE CustomerMaster SET PriceRegime = 2, Category = 3, Discount = 250, OverRideTax = 0, "
                             "TaxCode = 0, CurrencyCode = 1 WHERE CustomerCode = 'OBR001'"),
                 std::string("UPDATE CustomerMaster SET PriceRegime = 0, Category = 4, OverRideTax = 1, TaxCode = 5, "
                             "CurrencyCode = 0 WHERE CustomerCode = 'BRI001'"),
                 std::string("UPDATE CustomerMaster SET OverRideTax = 2, TaxCode = 12 WHERE CustomerCode = 'CAP001'"),
                 std::string("DELETE FROM CustomerDiscount WHERE CustomerCode IN ('OBR001', 'BRI001') OR CustomerCode LIKE '~%'"),
                 // OBR001's own price for PEN-BLUE until the end of 30 June's first moment, an
                 // expired one for PAPER-A4, and 5 % for category 03 on item category 001
                 std::string("INSERT INTO CustomerDiscount (CustomerCode, ItemCode, ExpDate, Qty01, Qty02, Qty03, Price01, "
                             "Price02, Price03) VALUES ('OBR001', 'PEN-BLUE', '2026-06-30 00:00:00', 1, 10, 0, 7.5, 7, 0), "
                             "('OBR001', 'PAPER-A4', '2026-01-31 00:00:00', 1, 0, 0, 50, 0, 0), "
                             "('~03', '~001', NULL, 1, 0, 0, 5, 0, 0)"),
                 std::string("UPDATE SupplierMaster SET CurrencyCode = 0 WHERE SupplCode IN ('ACM001', 'BOL001')"),
                 std::string("UPDATE SupplierMaster SET CurrencyCode = 4 WHERE SupplCode = 'CEN001'"),
             })
            accountingExecute(sql);
    }

    // Supplier prices of the CRM database besides the demo rows.
    static std::string crmSetup() {
        const std::string insert =
            "INSERT INTO SUPPLIERPRICE (CODE, ITEMCODE, STORE, EXPIREDATE, PREFERRED, QTY01, QTY02, QTY03, PRICE01, "
            "PRICE02, PRICE03) VALUES ";
        return insert + "('BOL001', 'CHAIR-EXEC', '', CURRENT_DATE + 30, 0, 1, 10, 0, 100, 90, 0);\n" +   //
               insert + "('ACM001', 'CHAIR-EXEC', '', CURRENT_DATE - 1, 1, 1, 0, 0, 1, 0, 0);\n" +       // expired
               insert + "('CEN001', 'CABLE-HDMI', '', CURRENT_DATE, 1, 1, 0, 0, 30, 0, 0);\n" +           // foreign
               insert + "('BOL001', 'DESK-1600', '', CURRENT_DATE + 30, 1, 1, 0, 0, 0, 0, 0);\n";         // price 0
    }

    // An accounting connection whose database cannot be opened.
    static data::OdbcConnection& broken() {
        static data::OdbcConnection c;
        c.settings.dataSource = "DRIVER=SQLite3;Database=/nonexistent/folder/none.db";
        return c;
    }

    // A connection of its own to the suite's accounting database.
    data::OdbcConnection& con() {
        if (!con_) {
            con_ = std::make_unique<data::OdbcConnection>();
            con_->settings.dataSource = accountingString;
        }
        return *con_;
    }

public:
    // Runs a statement now and its undo at the end of the scope (a failing read, a changed setting).
    class Changed {
    public:
        Changed(const std::string& sql, std::string undo) : undo_(std::move(undo)) { accountingExecute(sql); }
        ~Changed() {
            try {
                accountingExecute(undo_);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "could not undo a change: " << e.what();
            }
        }
        Changed(const Changed&) = delete;
        Changed& operator=(const Changed&) = delete;

    private:
        std::string undo_;
    };

private:
    std::unique_ptr<data::OdbcConnection> con_;
};

}  // namespace money_test

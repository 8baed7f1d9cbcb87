#pragma once
// Prices, costs, discounts and tax proposed for an item from the accounting database.
//
// Price lists 1 to 10 select MultiStoreTrn SellExcl01 to SellExcl10; a special price
// (SpecialPriceExcl) holds from SpecialStartDate to SpecailEndDate on whole days; CustomerDiscount
// rows hold a customer's own prices for an item and, under "~" codes, the discount of a customer
// category for an item category, both in quantity bands; tax rates are TaxParameters TaxPercentNN
// in hundredths of a percent.
//
// Session routines work on the session's accounting connection (and GetSupplierPrice also on its
// CRM connection); the Pastel... routines take the accounting connection as their first argument.
// Where both families offer an operation they follow different rules and are not
// interchangeable. Unless a routine names a failure value, database errors reach the caller.
#include "platform/data/connection.h"
#include "platform/data/value.h"

#include <string>

// Quantity bands of a price agreement. Four tests, a later match overwriting an earlier one:
// q >= qty1 and qty2 is 0 (band 1); qty1 <= q < qty2 (band 1); qty2 <= q < qty3 (band 2); qty3 is
// not 0 and q >= qty3 (band 3). A quantity below qty1, or at or above qty2 with qty3 0, matches
// nothing and keeps the start value.
struct QuantityBands {
    double qty1 = 0, qty2 = 0, qty3 = 0, price1 = 0, price2 = 0, price3 = 0;
    int band(double quantity) const;                    // 1 to 3; 0 when nothing matches
    double apply(double quantity, double start) const;  // the band's price, else start
};

// ---- session routines ----

int GetDefaultPriceRegime();   // CustSuppParameters DefaultPriceRegime
// SellExclNN of the item's store row; any failure, a list outside 1 to 10 included, gives 0. No
// special price, no rounding.
double GetRegimePrice(const std::string& item, const std::string& store, int priceList);
// The list price of the customer's PriceRegime (0: none gives 0) rounded half away from zero to
// the selling decimals; reading the customer's list reports errors, the price does not.
double GetCustomerRegimePrice(const std::string& item, const std::string& store, const std::string& customer);
// The customer's own price for the item on the date at the quantity (its agreement row, when it
// has not expired), else the customer's list price. When there is no own price the category
// discount (percent) of the customer's category for the item's category is handed back too.
// `found` tells whether an own price or a category discount was found.
double GetCustomerItemPrice(const std::string& item, const std::string& store, const std::string& customer,
                            const data::Timestamp& date, double quantity, double& categoryDiscount, bool& found);
// CostThisNN of period 1 to 13 (SellExcl10 when useSellingPrice); 0 without a row.
double GetItemCost(const std::string& item, const std::string& store, int period, bool useSellingPrice);
// The preferred valid supplier price (CRM table SUPPLIERPRICE) at the quantity, converted from
// the supplier's currency at today's rate; the item's cost (GetItemCost) when there is no such
// price.
double GetSupplierPrice(const std::string& item, const std::string& store, int period, double quantity,
                        bool useSellingPrice);
int GetCustomerDiscount(const std::string& customer);   // hundredths of a percent; any failure gives 0
int GetItemDiscountType(const std::string& item);       // any failure gives 0
// Whether an inventory item's line takes a discount: only items of discount type 1 or 3 do.
bool ItemTakesLineDiscount(const std::string& item);
// The customer's TaxCode when its OverRideTax is 1 or 2, else the item's SalesTaxType.
int GetItemTaxCode(const std::string& customer, const std::string& item);
// The same override over the ledger account's TaxType.
int GetLedgerTaxCode(const std::string& ledgerAccount, const std::string& customer);
// Percent of the tax code, unrounded; 0 for code 0 without a query; codes outside 1 to 99 fail.
double GetTaxRate(int taxCode);
// Tax on the amount: rate and tax each rounded half away from zero to 2 decimals; the tax has the
// amount's sign.
double CalcTaxAmount(int taxCode, double amount);
// The accounting store of the session's user (CRMUser): the user's own store for type 1, else
// its group's store, else (blank) the user's own store.
std::string GetUserStore();

// ---- connection routines ----

// SpecialPriceExcl when the date lies within the special price's dates (whole days), else 0;
// any failure gives 0.
double PastelSpecialPrice(data::Connection& con, const std::string& item, const std::string& store,
                          const data::Timestamp& date);
// The customer's list price, or the special price when that is lower and not 0, rounded by
// CascadeRoundUp from the selling decimals + 1; 0 unless customer, item and store row exist.
double PastelSellingPrice(data::Connection& con, const std::string& item, const std::string& store,
                          const std::string& customer, const data::Timestamp& date);
// Price of the list, or the special price when that is lower and not 0; 0 without a store row;
// no rounding.
double PastelRegimePrice(data::Connection& con, const std::string& item, const std::string& store, int priceList,
                         const data::Timestamp& date);
// Percent of tax codes 1 to 99 (others 0) through CascadeRoundUp from 4 to 2; any failure gives 0.
double PastelTaxRate(data::Connection& con, int taxCode);
// Tax on the amount: the rate cascaded from 3 to 2 decimals, the tax from 4 to 2, with the
// amount's sign.
double PastelTaxAmount(data::Connection& con, int taxCode, double amount);
// The user's store for type 1, else its group's store (even when blank); blank becomes "001".
// Errors reach the caller.
void PastelUserStore(data::Connection& con, int userId, std::string& store);

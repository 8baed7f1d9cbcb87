/*
 * Proposes prices, costs, discounts, tax codes and tax amounts for items from the accounting
 * database, and finds a user's store. Session routines open their own PastelQuery or use the
 * current session's connections. Connection routines take the accounting connection and read
 * single store, customer or supplier fields through the Pastel...Field helpers. QuantityBands is
 * filled from a CustomerDiscount or SUPPLIERPRICE row by bandsOf and chooses a band price by
 * quantity. withCustomerOverride lays a customer's tax override over an item or ledger tax type,
 * and where routines round, session ones use RoundSigned and connection ones CascadeRoundUp.
 */
#include "library/prices_tax.h"

#include "library/accounting_lookups.h"
#include "library/accounting_routines.h"
#include "library/currencies.h"
#include "library/pastel_query.h"
#include "library/rounding.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "platform/numbers/decimal.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

using numbers::Decimal;

namespace {

namespace sql {
constexpr const char* defaultPriceRegime = "select DefaultPriceRegime from CustSuppParameters";
constexpr const char* regimePrices =
    "SELECT SellExcl01, SellExcl02, SellExcl03, SellExcl04, SellExcl05, SellExcl06, SellExcl07, SellExcl08, "
    "SellExcl09, SellExcl10 from MultiStoreTrn where StoreCode = :STORECODE and ItemCode = :ITEMCODE";
constexpr const char* customerPriceRegime = "Select PriceRegime from CustomerMaster where CustomerCode = :CUSTOMERCODE";
// Select * because bandsOf reads the band columns by name and GetCustomerItemPrice also reads
// ExpDate.
constexpr const char* customerPrice = "Select * from CustomerDiscount where CustomerCode = :CUSTOMERCODE and ItemCode = :ITEMCODE";
// Queried with "~"-prefixed category codes; unlike customerPrice, no expiry date is read for these
// rows.
constexpr const char* categoryDiscount =
    "Select Qty01, Qty02, Qty03, Price01, Price02, Price03 from CustomerDiscount "
    "where CustomerCode = :CUSTOMERCODE and ItemCode = :ITEMCODE";
constexpr const char* itemCost = "SELECT SellExcl10, %s from MultiStoreTrn where StoreCode = :STORECODE and ItemCode = :ITEMCODE";
// The preferred row comes first, and GetSupplierPrice looks only at the first row.
constexpr const char* supplierPrice =
    "SELECT CODE, QTY01, QTY02, QTY03, PRICE01, PRICE02, PRICE03, preferred "
    "FROM SUPPLIERPRICE "
    "WHERE ITEMCODE = :ITEMCODE AND STORE = :STORE AND EXPIREDATE >= :EXPIREDATE "
    "ORDER BY PREFERRED DESC";
constexpr const char* customerDiscount = "SELECT Discount from CustomerMaster where CustomerCode = :CUSTOMERCODE";
constexpr const char* itemDiscountType = "SELECT DiscountType from Inventory where ItemCode = :ITEMCODE";
constexpr const char* itemTaxType = "SELECT SalesTaxType from Inventory where ItemCode = :ITEMCODE";
constexpr const char* customerTaxOverride = "SELECT OverRideTax, TaxCode from CustomerMaster where CustomerCode = :CUSTOMERCODE";
constexpr const char* ledgerTaxType = "SELECT TaxType from LedgerMaster where AccNumber = :ACCNUMBER";
constexpr const char* taxPercent = "SELECT %s from TaxParameters";
constexpr const char* userTypeAndStore = "SELECT TypeOfuser, DefaultStoreCode from AccountUser where ID = :ID";
constexpr const char* userGroup = "SELECT * FROM USERGROUPS WHERE GROUPID = :GROUPID";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

void failed(const char* routine, const std::exception& e) { log().warning(std::string(routine) + ": " + e.what()); }

// Takes the bands from the query's current row by column name; callers test eof before calling.
QuantityBands bandsOf(data::Query& q) {
    return QuantityBands{q["Qty01"].asDouble(),   q["Qty02"].asDouble(),   q["Qty03"].asDouble(),
                         q["Price01"].asDouble(), q["Price02"].asDouble(), q["Price03"].asDouble()};
}

// The tax code the customer imposes (OverRideTax 1 or 2), else the given one.
int withCustomerOverride(const std::string& customer, int taxCode) {
    PastelQuery p(sql::customerTaxOverride);
    p.q.param("CUSTOMERCODE", customer).open();
    if (p.q.eof()) return taxCode;
    const int overrideTax = p.q["OverRideTax"].asInteger();
    // An OverRideTax other than 1 or 2 (0 included) keeps the given code. With OverRideTax 2 and
    // TaxCode 5, every item and ledger code of that customer becomes 5.
    return overrideTax == 1 || overrideTax == 2 ? p.q["TaxCode"].asInteger() : taxCode;
}

// A date read through PastelStoreField; what cannot be read or is no date counts as day 0.
data::Timestamp dateOrZero(const data::Value& v) {
    try {
        // Integer and double values count as day numbers. Any other kind must convert through
        // asTimestamp, and whatever throws ends in the catch below.
        if (v.kind() == data::Value::Kind::Integer || v.kind() == data::Value::Kind::Double)
            return data::Timestamp{data::Date::fromDays(v.asInt64() - 25569), {}};
        return v.asTimestamp();
    } catch (const std::exception&) {
        return data::Timestamp{data::Date{1899, 12, 30}, {}};
    }
}

// Whatever asDouble rejects counts as 0, so an unreadable price reads as no price.
double numberOrZero(const data::Value& v) {
    try {
        return v.asDouble();
    } catch (const std::exception&) {
        return 0;
    }
}

// SellExclNN of a store row through PastelStoreField; 0 for a list outside 1 to 10.
double storeListPrice(data::Connection& con, const std::string& item, const std::string& store, int priceList) {
    if (priceList < 1 || priceList > 10) return 0;
    data::Value v;
    PastelStoreField(con, NumberedColumn("SellExcl", priceList, 1, 10), item, store, v);
    return numberOrZero(v);
}

}  // namespace

int QuantityBands::band(double quantity) const {
    // With qty1 10, qty2 50 and qty3 0, quantity 5 gives 0, 20 gives 1, and 60 gives 0 because
    // every test fails. An all-zero row gives band 1 for any quantity of 0 or more, so apply then
    // returns price1, which is 0, not start.
    int b = 0;
    if (quantity >= qty1 && qty2 == 0) b = 1;
    if (quantity >= qty1 && quantity < qty2) b = 1;
    if (quantity >= qty2 && quantity < qty3) b = 2;
    if (qty3 != 0 && quantity >= qty3) b = 3;
    return b;
}

double QuantityBands::apply(double quantity, double start) const {
    switch (band(quantity)) {
    case 1: return price1;
    case 2: return price2;
    case 3: return price3;
    default: return start;
    }
}

// ---- session routines ----

int GetDefaultPriceRegime() {
    PastelQuery p(sql::defaultPriceRegime);
    return p.open().field(0).asInteger();
}

double GetRegimePrice(const std::string& item, const std::string& store, int priceList) {
    try {
        if (priceList < 1 || priceList > 10) return 0;
        PastelQuery p(sql::regimePrices);
        p.q.param("STORECODE", store).param("ITEMCODE", item).open();
        return p.q.field(static_cast<size_t>(priceList - 1)).asDouble();
    } catch (const std::exception& e) {
        failed("GetRegimePrice", e);
        return 0;
    }
}

double GetCustomerRegimePrice(const std::string& item, const std::string& store, const std::string& customer) {
    PastelQuery p(sql::customerPriceRegime);
    p.q.param("CUSTOMERCODE", customer).open();
    const int priceList = p.q.field(0).asInteger();
    if (priceList == 0) return 0;
    const double price = GetRegimePrice(item, store, priceList);
    return RoundSigned(-GetPastelDecimals(kSellingDecimals), price);
}

double GetCustomerItemPrice(const std::string& item, const std::string& store, const std::string& customer,
                            const data::Timestamp& date, double quantity, double& categoryDiscount, bool& found) {
    // The outputs are reset first, so every path that finds nothing leaves found false and
    // categoryDiscount 0.
    found = false;
    categoryDiscount = 0;
    double price = 0;
    {
        PastelQuery p(sql::customerPrice);
        p.q.param("CUSTOMERCODE", customer).param("ITEMCODE", item).open();
        // The row counts while ExpDate is not before date, so an agreement whose ExpDate equals
        // date still applies.
        if (!p.q.eof() && !(p.q["ExpDate"].asTimestamp() < date)) {
            price = bandsOf(p.q).apply(quantity, 0);
            // A band price of 0 counts as no own price, so the category lookup and the list price
            // follow.
            if (price != 0) found = true;
        }
    }
    if (price == 0) {
        std::string customerCategory = GetCustomerCategory(customer);
        // Category codes are padded with leading zeros to two characters: "7" becomes "07" and ""
        // becomes "00"; longer codes stay as they are.
        if (customerCategory.size() < 2) customerCategory.insert(0, 2 - customerCategory.size(), '0');
        PastelQuery p(sql::categoryDiscount);
        p.q.param("CUSTOMERCODE", "~" + customerCategory).param("ITEMCODE", "~" + GetItemCategory(item)).open();
        if (!p.q.eof()) {
            categoryDiscount = bandsOf(p.q).apply(quantity, 0);
            if (categoryDiscount != 0) found = true;
        }
    }
    // A category discount therefore always comes with the customer's list price, never with an own
    // price.
    if (price == 0) return GetCustomerRegimePrice(item, store, customer);
    return price;
}

double GetItemCost(const std::string& item, const std::string& store, int period, bool useSellingPrice) {
    PastelQuery p(StatementWithColumn(sql::itemCost, NumberedColumn("CostThis", period, 1, 13)));
    p.q.param("STORECODE", store).param("ITEMCODE", item).open();
    return p.q.field(useSellingPrice ? 0 : 1).asDouble();
}

double GetSupplierPrice(const std::string& item, const std::string& store, int period, double quantity,
                        bool useSellingPrice) {
    // The cost is read first because it is the answer whenever no supplier band price applies.
    const double cost = GetItemCost(item, store, period, useSellingPrice);
    auto& session = CurrentSession();
    // SUPPLIERPRICE is read on the session's CRM connection in TransDefault.
    data::Query q{session.qorcrm, sql::supplierPrice, session.TransDefault};
    // Rows expiring before today are excluded; one expiring today still counts.
    q.param("ITEMCODE", item).param("STORE", store).param("EXPIREDATE", data::Date::today()).open();
    if (q.eof()) return cost;

    const QuantityBands bands = bandsOf(q);
    // Only a supplier's band price is in the supplier's currency; the cost is a home amount and
    // stays as it is.
    if (bands.band(quantity) == 0) return cost;
    // Here the band is not 0, so apply never falls back to cost, and value is a band price in the
    // supplier's currency.
    double value = bands.apply(quantity, cost);
    const std::string supplier = q["CODE"].asString();
    q.close();

    data::Value currencyCode;
    PastelSupplierField(session.conPastel, "CurrencyCode", supplier, currencyCode);
    int currency = 0;
    try {
        currency = currencyCode.asInteger();
    } catch (const std::exception&) {
        currency = 0;
    }
    if (currency != 0) {
        const double rate = PastelExchangeRate(session.conPastel, currency, data::Timestamp{data::Date::today(), {}});
        value = ConvertFromForeign(currency, false, value, rate);
    }
    // A band price of 0, as from an all-zero row, falls back to the cost.
    return value == 0 ? cost : value;
}

int GetCustomerDiscount(const std::string& customer) {
    try {
        PastelQuery p(sql::customerDiscount);
        p.q.param("CUSTOMERCODE", customer).open();
        return p.q.field(0).asInteger();
    } catch (const std::exception& e) {
        failed("GetCustomerDiscount", e);
        return 0;
    }
}

int GetItemDiscountType(const std::string& item) {
    try {
        PastelQuery p(sql::itemDiscountType);
        p.q.param("ITEMCODE", item).open();
        return p.q.field(0).asInteger();
    } catch (const std::exception& e) {
        failed("GetItemDiscountType", e);
        return 0;
    }
}

bool ItemTakesLineDiscount(const std::string& item) {
    const int type = GetItemDiscountType(item);
    return type == 1 || type == 3;
}

int GetItemTaxCode(const std::string& customer, const std::string& item) {
    int taxCode = 0;
    {
        PastelQuery p(sql::itemTaxType);
        p.q.param("ITEMCODE", item).open();
        taxCode = p.q.field(0).asInteger();
    }
    return withCustomerOverride(customer, taxCode);
}

int GetLedgerTaxCode(const std::string& ledgerAccount, const std::string& customer) {
    int taxCode = 0;
    {
        PastelQuery p(sql::ledgerTaxType);
        p.q.param("ACCNUMBER", ledgerAccount).open();
        taxCode = p.q.field(0).asInteger();
    }
    return withCustomerOverride(customer, taxCode);
}

double GetTaxRate(int taxCode) {
    if (taxCode == 0) return 0;
    PastelQuery p(StatementWithColumn(sql::taxPercent, NumberedColumn("TaxPercent", taxCode, 1, 99)));
    p.open();
    // scaled(-2) turns the stored hundredths of a percent into a percent, so a stored 1500 gives
    // 15.
    return Decimal::fromDouble(p.q.field(0).asDouble()).scaled(-2).toDouble();
}

double CalcTaxAmount(int taxCode, double amount) {
    const Decimal rate = RoundSignedDecimal(-2, Decimal::fromDouble(GetTaxRate(taxCode)));
    if (rate.isZero()) return 0;
    const Decimal a = Decimal::fromDouble(amount);
    // The product is taken on the absolute amount and the sign is restored after rounding, so x
    // and -x give tax of equal size. With rate 15 and amount -100.00: 1.00 x 15 = 15.00, which is
    // rounded to 2 places and signed, giving -15.
    return RoundSignedDecimal(-2, a.abs().scaled(-2) * rate).withSignOf(a.negative()).toDouble();
}

std::string GetUserStore() {
    const int user = CurrentSession().CRMUser;
    const int type = GetPastelUserType(user);
    if (type == 1) return GetPastelUserStore(user);
    std::string store = GetUserGroupStore(type);
    // Only a blank group store falls back; otherwise the group value is returned untrimmed.
    if (Poco::trim(store).empty()) store = GetPastelUserStore(user);
    return store;
}

// ---- connection routines ----

double PastelSpecialPrice(data::Connection& con, const std::string& item, const std::string& store,
                          const data::Timestamp& date) {
    try {
        data::Value start, end;
        PastelStoreField(con, "SpecialStartDate", item, store, start);
        PastelStoreField(con, "SpecailEndDate", item, store, end);
        // Bounds that cannot be read become dateOrZero's fixed early date before DateBetween
        // compares them.
        if (!DateBetween(dateOrZero(start), dateOrZero(end), date)) return 0;
        data::Value price;
        PastelStoreField(con, "SpecialPriceExcl", item, store, price);
        return numberOrZero(price);
    } catch (const std::exception& e) {
        failed("PastelSpecialPrice", e);
        return 0;
    }
}

double PastelSellingPrice(data::Connection& con, const std::string& item, const std::string& store,
                          const std::string& customer, const data::Timestamp& date) {
    if (!PastelCustomerExists(con, customer) || !PastelItemExists(con, item) || !PastelItemInStore(con, item, store))
        return 0;
    const double special = PastelSpecialPrice(con, item, store, date);
    data::Value regime;
    PastelCustomerField(con, "PriceRegime", customer, regime);
    int priceList = 0;
    try {
        // A PriceRegime that does not read as an integer is logged and left 0, which returns 0
        // below.
        priceList = regime.asInteger();
    } catch (const std::exception& e) {
        failed("PastelSellingPrice", e);
    }
    if (priceList == 0) return 0;
    double price = storeListPrice(con, item, store, priceList);
    // A special of 0 means none, and a special above the list price is ignored: list 100 with
    // special 90 gives 90, and with special 110 gives 100.
    if (special != 0 && special < price) price = special;
    const int decimals = PastelDecimals(con, kSellingDecimals);
    return CascadeRoundUp(decimals + 1, decimals, price);
}

double PastelRegimePrice(data::Connection& con, const std::string& item, const std::string& store, int priceList,
                         const data::Timestamp& date) {
    if (!PastelItemInStore(con, item, store)) return 0;
    const double price = storeListPrice(con, item, store, priceList);
    const double special = PastelSpecialPrice(con, item, store, date);
    return special != 0 && special < price ? special : price;
}

double PastelTaxRate(data::Connection& con, int taxCode) {
    // Range-checked here, so NumberedColumn only sees codes 1 to 99 and other codes give 0 without
    // a query.
    if (taxCode < 1 || taxCode > 99) return 0;
    try {
        data::Query q{con, StatementWithColumn(sql::taxPercent, NumberedColumn("TaxPercent", taxCode, 1, 99))};
        q.open();
        return CascadeRoundUpDecimal(4, 2, Decimal::fromDouble(q.field(0).asDouble()).scaled(-2)).toDouble();
    } catch (const std::exception& e) {
        failed("PastelTaxRate", e);
        return 0;
    }
}

double PastelTaxAmount(data::Connection& con, int taxCode, double amount) {
    // PastelTaxRate already cascaded the rate to 2 places; here it goes from 3 to 2 once more. The
    // tax on the absolute amount then goes from 4 to 2 before the sign is restored.
    const Decimal rate = CascadeRoundUpDecimal(3, 2, Decimal::fromDouble(PastelTaxRate(con, taxCode)));
    if (rate.isZero()) return 0;
    const Decimal a = Decimal::fromDouble(amount);
    return CascadeRoundUpDecimal(4, 2, a.abs().scaled(-2) * rate).withSignOf(a.negative()).toDouble();
}

void PastelUserStore(data::Connection& con, int userId, std::string& store) {
    data::Query user{con, sql::userTypeAndStore};
    user.param("ID", userId).open();
    const int type = user.field(0).asInteger();
    std::string result;
    if (type == 1) {
        result = user.field(1).asString();
    } else {
        data::Query group{con, sql::userGroup};
        // Group ids below 200 are shifted by 199: type 2 looks up group 201, while type 250 looks
        // up group 250.
        group.param("GROUPID", type >= 200 ? type : type + 199).open();
        result = group.eof() ? std::string() : group["DefaultStore"].asString();
    }
    // A blank store, whether from the user, the group or a missing group row, becomes "001"; any
    // other value is stored as read, untrimmed.
    store = Poco::trim(result).empty() ? std::string("001") : result;
}

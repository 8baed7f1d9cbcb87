/*
 * Runs the same kind of single-value look-up as the session routines, but on a connection the
 * caller passes in. Each routine builds its own query on that connection, binds the codes, and
 * catches any std::exception, logging it under the routine's name. The result after a failure
 * differs by routine: existence checks give false and store fields give the number 0. Supplier
 * fields give an empty text, and salesman, customer user field, company and price texts are
 * cleared. Customer fields, item fields and document titles leave their output argument as it was.
 */
#include "library/accounting_routines.h"

#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

namespace sql {
constexpr const char* customerExists = "SELECT CustomerCode from CustomerMaster where CustomerCode = :CustomerCode";
constexpr const char* itemExists = "SELECT ItemCode from Inventory where ItemCode = :ItemCode";
constexpr const char* itemInStore =
    "SELECT ItemCode from MultiStoreTrn where StoreCode = :StoreCode and ItemCode = :ItemCode";
constexpr const char* storeField = "SELECT %s FROM MultiStoreTrn where StoreCode = :StoreCode and ItemCode = :ItemCode";
constexpr const char* customerField = "Select %s From CustomerMaster where CustomerCode = :CustomerCode";
constexpr const char* itemField = "SELECT %s from Inventory where ItemCode = :ItemCode";
constexpr const char* supplierField = "SELECT %s from SupplierMaster where SupplCode = :SupplCode";
constexpr const char* salesmanField = "SELECT %s from Salesmanmaster where Code = :Code";
constexpr const char* customerUserField = "SELECT %s From CustomerMaster where CustomerCode = :CustomerCode";
constexpr const char* companyName = "select CoName from \"LedgerParameters\"";
constexpr const char* priceName = "SELECT %s From InventoryParameters";
constexpr const char* documentTitles = "select InvDesc01, InvDesc02, InvDesc03, InvDesc04 from \"InventoryParameters\"";
}  // namespace sql

// Written only when InventoryParameters has no row; it has the same quoted, comma-separated form
// that PastelDocumentTitles builds from the four columns.
constexpr const char* kDefaultTitles = "\"Quotation\",\"Sales Orders\",\"Invoices\",\"Credit Notes\"";

Poco::Logger& log() { return Poco::Logger::get("library"); }

void failed(const char* routine, const std::exception& e) {
    log().warning(std::string(routine) + ": " + e.what());
}

// Every value is bound as text; a failing statement is logged and counts as "no row", so an
// existence check answers false on error.
bool anyRow(data::Connection& con, const char* routine, const char* statement,
            std::initializer_list<std::pair<const char*, std::string>> params) {
    try {
        data::Query q{con, statement};
        for (const auto& [name, value] : params) q.param(name, value);
        q.open();
        return !q.eof();
    } catch (const std::exception& e) {
        failed(routine, e);
        return false;
    }
}

}  // namespace

bool PastelCustomerExists(data::Connection& con, const std::string& customer) {
    return anyRow(con, "PastelCustomerExists", sql::customerExists, {{"CustomerCode", customer}});
}

bool PastelItemExists(data::Connection& con, const std::string& item) {
    return anyRow(con, "PastelItemExists", sql::itemExists, {{"ItemCode", item}});
}

bool PastelItemInStore(data::Connection& con, const std::string& item, const std::string& store) {
    return anyRow(con, "PastelItemInStore", sql::itemInStore, {{"StoreCode", store}, {"ItemCode", item}});
}

void PastelStoreField(data::Connection& con, const std::string& column, const std::string& item,
                      const std::string& store, data::Value& value) {
    try {
        data::Query q{con, StatementWithColumn(sql::storeField, column)};
        q.param("StoreCode", store).param("ItemCode", item).open();
        // value() keeps the field's own type instead of converting it to text as the string
        // routines do.
        value = q.field(0).value();
    } catch (const std::exception& e) {
        failed("PastelStoreField", e);
        // After a failure the output is the number 0, not an empty text.
        value = data::Value(0);
    }
}

void PastelCustomerField(data::Connection& con, const std::string& column, const std::string& customer,
                         data::Value& value) {
    try {
        data::Query q{con, StatementWithColumn(sql::customerField, column)};
        q.param("CustomerCode", customer).open();
        value = q.field(0).value();
    } catch (const std::exception& e) {
        // After a failure the caller's value is left unchanged, so it should be set beforehand if
        // a default is needed.
        failed("PastelCustomerField", e);
    }
}

void PastelItemField(data::Connection& con, const std::string& column, const std::string& item, data::Value& value) {
    try {
        data::Query q{con, StatementWithColumn(sql::itemField, column)};
        q.param("ItemCode", item).open();
        value = q.field(0).value();
    } catch (const std::exception& e) {
        failed("PastelItemField", e);
    }
}

void PastelSupplierField(data::Connection& con, const std::string& column, const std::string& supplier,
                         data::Value& value) {
    try {
        data::Query q{con, StatementWithColumn(sql::supplierField, column)};
        q.param("SupplCode", supplier).open();
        value = q.field(0).value();
    } catch (const std::exception& e) {
        failed("PastelSupplierField", e);
        // After a failure the output is an empty text.
        value = data::Value(std::string());
    }
}

void PastelSalesmanField(data::Connection& con, const std::string& column, const std::string& code, std::string& text) {
    try {
        data::Query q{con, StatementWithColumn(sql::salesmanField, column)};
        q.param("Code", code).open();
        text = q.field(0).asString();
    } catch (const std::exception& e) {
        failed("PastelSalesmanField", e);
        // Clearing on failure keeps the caller from seeing text left over from an earlier call.
        text.clear();
    }
}

void PastelCustomerUserField(data::Connection& con, const std::string& customer, int n, std::string& text) {
    try {
        // The column comes from the prefix "UserDefined" and n, with 1..9 given as the allowed
        // range.
        data::Query q{con, StatementWithColumn(sql::customerUserField, NumberedColumn("UserDefined", n, 1, 9))};
        q.param("CustomerCode", customer).open();
        text = q.field(0).asString();
    } catch (const std::exception& e) {
        failed("PastelCustomerUserField", e);
        text.clear();
    }
}

void PastelCompanyName(data::Connection& con, std::string& text) {
    try {
        data::Query q{con, sql::companyName};
        q.open();
        text = q["CoName"].asString();
    } catch (const std::exception& e) {
        failed("PastelCompanyName", e);
        text.clear();
    }
}

void PastelPriceName(data::Connection& con, int n, std::string& text) {
    try {
        data::Query q{con, StatementWithColumn(sql::priceName, NumberedColumn("RegimeDesc", n, 1, 10))};
        q.open();
        // The price name is trimmed here, unlike GetPriceRegimeDesc.
        text = Poco::trim(q.field(0).asString());
    } catch (const std::exception& e) {
        failed("PastelPriceName", e);
        text.clear();
    }
}

void PastelDocumentTitles(data::Connection& con, std::string& text) {
    try {
        data::Query q{con, sql::documentTitles};
        q.open();
        // With no parameter row, the fixed default titles are used instead of reading fields.
        if (q.eof()) {
            text = kDefaultTitles;
            return;
        }
        std::string out;
        // Each of the four descriptions is trimmed, wrapped in double quotes and joined by commas;
        // for example, "Quote ", "Orders", "Invoices" and "Credits" become
        // "Quote","Orders","Invoices","Credits" with the quotes kept.
        for (size_t i = 0; i < 4; ++i) out += (i ? ",\"" : "\"") + Poco::trim(q.field(i).asString()) + "\"";
        text = out;
    } catch (const std::exception& e) {
        // A failure leaves the text unchanged; the default titles are used only for a missing row,
        // not for an error.
        failed("PastelDocumentTitles", e);
    }
}

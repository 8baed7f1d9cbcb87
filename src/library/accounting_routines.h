#pragma once
// Accounting routines that work on a given accounting connection (normally the session's
// conPastel, which connects on first use). They bind named parameters and turn a failure into the
// fixed result each one names; failures are logged. Column names come from the calling code and
// are checked (sql_text.h); a name that is not one fails like an unknown column.
//
// The value routines hand back the column's own type (text, number, date or Boolean); a missing
// row gives a null value.
#include "platform/data/connection.h"
#include "platform/data/value.h"

#include <string>

bool PastelCustomerExists(data::Connection& con, const std::string& customer);                      // failure: false
bool PastelItemExists(data::Connection& con, const std::string& item);                              // failure: false
bool PastelItemInStore(data::Connection& con, const std::string& item, const std::string& store);   // failure: false

// failure: value := 0
void PastelStoreField(data::Connection& con, const std::string& column, const std::string& item,
                      const std::string& store, data::Value& value);
// failure: value left as it was
void PastelCustomerField(data::Connection& con, const std::string& column, const std::string& customer,
                         data::Value& value);
// failure: value left as it was
void PastelItemField(data::Connection& con, const std::string& column, const std::string& item, data::Value& value);
// failure: value := ""
void PastelSupplierField(data::Connection& con, const std::string& column, const std::string& supplier,
                         data::Value& value);
// The column as text; failure: ""
void PastelSalesmanField(data::Connection& con, const std::string& column, const std::string& code, std::string& text);
// CustomerMaster UserDefined0n (n 1..9) as text; failure: ""
void PastelCustomerUserField(data::Connection& con, const std::string& customer, int n, std::string& text);
// LedgerParameters CoName; failure: ""
void PastelCompanyName(data::Connection& con, std::string& text);
// Trimmed name of price list n (1..10); failure: ""
void PastelPriceName(data::Connection& con, int n, std::string& text);
// The four document titles of InventoryParameters, trimmed, each in double quotes, joined by commas:
// "Quotation","Sales Orders","Invoices","Credit Notes" without a row; failure: text left as it was.
void PastelDocumentTitles(data::Connection& con, std::string& text);

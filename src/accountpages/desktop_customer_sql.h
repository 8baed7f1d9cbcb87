#pragma once
// The statements of the desktop customer page and its accounting tabs, each in one place. Every
// value is a parameter; the grids' sort and filter columns map to the expressions named here.
#include "accountpages/grid_statement.h"

#include <string>

namespace customer_sql {

// The customer list: the access rule's condition and the filter box's text (code or name) are
// added by the page.
extern const GridStatement list;
// The customer header (CustomerCode).
extern const char* const header;
// The customer's CRM contacts (CustomerCode).
extern const char* const contacts;
// Storing a contact from the contacts grid's form (CODE, CONTACTCODE and the eight columns).
extern const char* const updateContact;
// The customer's tasks (ACCOUNT, CONTACTTYPE, USERID); `openOnly` adds A.OPENCLOSED=1.
std::string tasks(bool openOnly);
// The customer's opportunities (ACCOUNT, OPTYPE), ordered by the grid; and their totals.
extern const GridStatement opportunities;
extern const char* const opportunityTotals;

// Documents (CustomerCode, DocumentPosted, DocumentNotPosted, DateStart, DateEnd) and their totals
// under the same conditions.
extern const GridStatement documents;
extern const char* const documentTotals;
// Whether a document of the customer with this number and one of the two types exists
// (DocumentNumber, CustomerCode, DocumentPosted, DocumentNotPosted).
extern const char* const documentOfCustomer;
// Product sales (CustomerCode, DateStart, DateEnd) and their totals under the same conditions
// (the same joins as the rows).
extern const GridStatement productSales;
extern const char* const productSalesTotals;
// Whether the document of a product-sales line belongs to the customer (DocumentNumber,
// DocumentType, CustomerCode).
extern const char* const productSalesLine;
// Open sales order lines (CustomerCode).
extern const char* const openOrders;
// Additional information, sales per period and balances per period (CustomerCode).
extern const char* const information;
extern const char* const salesPerPeriod;
std::string balancesPerPeriod();

}  // namespace customer_sql

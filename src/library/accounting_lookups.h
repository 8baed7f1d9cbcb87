#pragma once
// Single values of the accounting database for the session being served. Each routine attaches
// its own query to the session's accounting connection (SetPastelConnection, which connects it when
// needed), reads one row and frees the query. Values are bound as parameters.
//
// Unless a routine says otherwise, a database error reaches the caller, and a missing row reads as
// the empty text, 0 or false.
#include <string>

// ---- titles and names ----
std::string GetCustomerUserTitle(int n);     // CustSuppParameters DrUserDefDesc0n, n 1..9
std::string GetSupplierUserTitle(int n);     // CustSuppParameters CrUserDefDesc0n, n 1..9
std::string GetInventoryUserTitle(int n);    // InventoryParameters UserDefDesc0n; a value that cannot be read gives ""
std::string GetPriceRegimeDesc(int n);       // InventoryParameters RegimeDesc01..RegimeDesc10, untrimmed
std::string GetPastelCompanyName();          // LedgerParameters CoName
std::string GetCustomerCategoryDesc(int category);
bool GetUseGrn();

// ---- items ----
std::string GetItemDescription(const std::string& item);   // trimmed; a lone quote gives "" without a query
std::string GetItemCategory(const std::string& item);
std::string GetItemUnitSize(const std::string& item);
bool ItemExists(const std::string& item);
double GetUnpostedQty(const std::string& item, const std::string& store);   // first row's BatchQty, 0 without one

// ---- accounting users and stores ----
std::string GetPastelUserName(int userId);
int GetPastelUserType(int userId);
std::string GetPastelUserStore(int userId);
std::string GetUserGroupStore(int group);   // groups below 200 are looked up as group + 199

// ---- customers ----
std::string GetCustomerCategory(const std::string& customer);
bool CustomerExists(const std::string& customer);   // true also when the statement fails (the code counts as taken)
bool IsCustomerOfSalesman(const std::string& salesmanCode, const std::string& customer);
std::string GetDeliverySalesCode(const std::string& customer, const std::string& deliveryCode);

// ---- columns chosen by the calling code (checked names); any failure gives "" ----
std::string GetInventoryField(const std::string& item, const std::string& column);
std::string GetStoreField(const std::string& item, const std::string& store, const std::string& column);

// ---- the sales representative list ----
// "CRMUsersalesrep.dat" (lines login=code) in the configured folder: the installation folder
// (ServerController().WebExeFolder) unless SetSalesRepListFolder named another. The value of the
// first line whose name equals the session's UserID without regard to case; never fails (a missing
// file, name or a read error gives "").
std::string GetUserSalesRep();
void SetSalesRepListFolder(const std::string& folder);   // empty: back to the installation folder
std::string SalesRepListFile();

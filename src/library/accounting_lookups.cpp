/*
 * Reads single values from the accounting database through PastelQuery and works out where the
 * sales representative file lies. Statements that need a column chosen at call time take it
 * through StatementWithColumn from a "%s" template; numbered columns are formed by NumberedColumn
 * from a prefix, n and the bounds passed in. Codes and numbers are bound as parameters. firstText
 * and anyRow cover the common pattern: bind one parameter, open, then read field 0 or test for a
 * row. The folder of the sales representative list is process-wide state behind a mutex:
 * SetSalesRepListFolder writes it and SalesRepListFile reads it.
 */
#include "library/accounting_lookups.h"

#include "library/pastel_query.h"
#include "settings/paths.h"
#include "library/sql_text.h"
#include "settings/server_controller.h"
#include "settings/web_settings.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// The statements, one place each.
namespace sql {
// The customer and supplier titles share this template; the alias UserTitle lets both read the
// column by one name whatever the chosen column is.
constexpr const char* customerUserTitle = "SELECT %s as UserTitle from CustSuppParameters";
constexpr const char* inventoryUserTitle = "SELECT %s from InventoryParameters";
constexpr const char* priceRegimeDesc = "SELECT %s from inventoryparameters";
constexpr const char* itemDescription = "SELECT Description from Inventory where Itemcode = :ITEMCODE";
constexpr const char* customerCategoryDesc = "SELECT CCDESC from CustomerCategories where CCCode = :CCCODE";
constexpr const char* useGrn = "SELECT USEGRN FROM CustSuppParameters";
constexpr const char* unpostedQty =
    "select BatchQty as Unposted from unposted where Itemcode = :ITEMCODE and StoreCode = :STORECODE";
constexpr const char* companyName = "SELECT CoName from LedgerParameters";
constexpr const char* pastelUserName = "SELECT Description FROM AccountUser where ID = :ID";
constexpr const char* pastelUserType = "SELECT TYPEOFUSER FROM AccountUser where ID = :ID";
constexpr const char* pastelUserStore = "SELECT DefaultStoreCode from AccountUser where ID = :ID";
constexpr const char* userGroupStore = "SELECT DefaultStore from UserGroups where GroupID = :GROUPID";
constexpr const char* itemCategory = "SELECT Category from Inventory where ItemCode = :ITEMCODE";
constexpr const char* customerCategory = "SELECT Category from Customermaster where CustomerCode = :CUSTOMERCODE";
constexpr const char* itemUnitSize = "SELECT UnitSize from Inventory where ItemCode = :ITEMCODE";
constexpr const char* itemExists = "SELECT ItemCode from Inventory where itemcode = :ITEMCODE";
constexpr const char* customerExists =
    "SELECT A.CUSTOMERCODE FROM CustomerMaster A WHERE A.CustomerCOde = :CUSTOMERCODE";
constexpr const char* customerOfSalesman =
    "SELECT CustomerCode from DeliveryAddresses where CustomerCode = :CUSTOMERCODE and SalesmanCode = :SALESMANCODE";
constexpr const char* deliverySalesCode =
    "SELECT SalesmanCode from DeliveryAddresses where CustomerCode = :CUSTOMERCODE and CustDelivCode = :CUSTDELIVCODE";
constexpr const char* inventoryField = "SELECT %s from Inventory where Itemcode = :ITEMCODE";
constexpr const char* storeField = "SELECT %s from MultiStoreTrn where Itemcode = :ITEMCODE and StoreCode = :STORECODE";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

// Only the first row's first field is read; further rows are ignored.
std::string firstText(const std::string& statement, const char* name, const data::Value& value) {
    PastelQuery p(statement);
    p.q.param(name, value).open();
    return p.q.field(0).asString();
}

// True when the statement returns at least one row; the values of the row are not read.
bool anyRow(const std::string& statement, const char* name, const data::Value& value) {
    PastelQuery p(statement);
    p.q.param(name, value).open();
    return !p.q.eof();
}

// Shared by every thread that serves a session; the lock is held only to copy or replace the text.
std::mutex folderMutex;
std::string salesRepFolder;

}  // namespace

std::string GetCustomerUserTitle(int n) {
    // The column comes from the prefix "DrUserDefDesc" and n, with 1..9 given as the allowed
    // range.
    PastelQuery p(StatementWithColumn(sql::customerUserTitle, NumberedColumn("DrUserDefDesc", n, 1, 9)));
    return p.open()["UserTitle"].asString();
}

std::string GetSupplierUserTitle(int n) {
    PastelQuery p(StatementWithColumn(sql::customerUserTitle, NumberedColumn("CrUserDefDesc", n, 1, 9)));
    return p.open()["UserTitle"].asString();
}

std::string GetInventoryUserTitle(int n) {
    PastelQuery p(StatementWithColumn(sql::inventoryUserTitle, NumberedColumn("UserDefDesc", n, 1, 9)));
    // Open stays outside the try block, so a failing statement reaches the caller; only a failure
    // to read the field is logged and gives "".
    p.open();
    try {
        return p.q.field(0).asString();
    } catch (const std::exception& e) {
        log().warning(std::string("inventory user field title: ") + e.what());
        return {};
    }
}

std::string GetPriceRegimeDesc(int n) {
    // The bounds here are 1..10, and the text is returned untrimmed, unlike PastelPriceName.
    PastelQuery p(StatementWithColumn(sql::priceRegimeDesc, NumberedColumn("RegimeDesc", n, 1, 10)));
    return p.open().field(0).asString();
}

std::string GetPastelCompanyName() {
    PastelQuery p(sql::companyName);
    return p.open()["CoName"].asString();
}

std::string GetCustomerCategoryDesc(int category) { return firstText(sql::customerCategoryDesc, "CCCODE", category); }

bool GetUseGrn() {
    PastelQuery p(sql::useGrn);
    return p.open()["USEGRN"].asBoolean();
}

std::string GetItemDescription(const std::string& item) {
    const std::string code = Poco::trim(item);
    // A code made of a single quote mark returns "" without running a query.
    if (code == "'") return {};
    // Both the code sent and the description returned are trimmed.
    return Poco::trim(firstText(sql::itemDescription, "ITEMCODE", code));
}

std::string GetItemCategory(const std::string& item) { return firstText(sql::itemCategory, "ITEMCODE", item); }
std::string GetItemUnitSize(const std::string& item) { return firstText(sql::itemUnitSize, "ITEMCODE", item); }
bool ItemExists(const std::string& item) { return anyRow(sql::itemExists, "ITEMCODE", item); }

double GetUnpostedQty(const std::string& item, const std::string& store) {
    PastelQuery p(sql::unpostedQty);
    p.q.param("ITEMCODE", item).param("STORECODE", store).open();
    // Only the first row's BatchQty is returned; other rows for the same item and store are not
    // added.
    return p.q["Unposted"].asDouble();
}

std::string GetPastelUserName(int userId) { return firstText(sql::pastelUserName, "ID", userId); }

int GetPastelUserType(int userId) {
    PastelQuery p(sql::pastelUserType);
    p.q.param("ID", userId).open();
    return p.q.field(0).asInteger();
}

std::string GetPastelUserStore(int userId) { return firstText(sql::pastelUserStore, "ID", userId); }

std::string GetUserGroupStore(int group) {
    // Groups below 200 are shifted by 199, so group 5 reads GroupID 204, while 200 and above are
    // used as given.
    return firstText(sql::userGroupStore, "GROUPID", group >= 200 ? group : group + 199);
}

std::string GetCustomerCategory(const std::string& customer) {
    return firstText(sql::customerCategory, "CUSTOMERCODE", customer);
}

bool CustomerExists(const std::string& customer) {
    // A failure answers true, so a caller looking for a free customer code treats the code as
    // taken rather than reusing one that may exist.
    try {
        return anyRow(sql::customerExists, "CUSTOMERCODE", customer);
    } catch (const std::exception& e) {
        log().warning("customer code " + customer + " counted as taken, the look-up failed: " + e.what());
        return true;
    }
}

bool IsCustomerOfSalesman(const std::string& salesmanCode, const std::string& customer) {
    PastelQuery p(sql::customerOfSalesman);
    p.q.param("CUSTOMERCODE", customer).param("SALESMANCODE", salesmanCode).open();
    return !p.q.eof();
}

std::string GetDeliverySalesCode(const std::string& customer, const std::string& deliveryCode) {
    PastelQuery p(sql::deliverySalesCode);
    p.q.param("CUSTOMERCODE", customer).param("CUSTDELIVCODE", deliveryCode).open();
    return p.q.field(0).asString();
}

std::string GetInventoryField(const std::string& item, const std::string& column) {
    try {
        PastelQuery p(StatementWithColumn(sql::inventoryField, column));
        p.q.param("ITEMCODE", item).open();
        return p.q.field(0).asString();
    } catch (const std::exception& e) {
        log().warning("inventory column " + column + ": " + e.what());
        return {};
    }
}

std::string GetStoreField(const std::string& item, const std::string& store, const std::string& column) {
    try {
        PastelQuery p(StatementWithColumn(sql::storeField, column));
        p.q.param("ITEMCODE", item).param("STORECODE", store).open();
        return p.q.field(0).asString();
    } catch (const std::exception& e) {
        log().warning("store column " + column + ": " + e.what());
        return {};
    }
}

void SetSalesRepListFolder(const std::string& folder) {
    std::lock_guard lock(folderMutex);
    salesRepFolder = folder;
}

std::string SalesRepListFile() {
    std::string folder;
    {
        std::lock_guard lock(folderMutex);
        folder = salesRepFolder;
    }
    // The fallbacks, in order: the folder set in this process, the SalesRepFolder setting, the
    // controller's WebExeFolder, then the program's own folder. A folder of blanks only counts as
    // unset.
    if (Poco::trim(folder).empty()) folder = WebSettings::current()->SalesRepFolder;
    if (Poco::trim(folder).empty()) folder = ServerController().WebExeFolder;
    if (Poco::trim(folder).empty()) {
        // Before the controller has set its folders: the folder of the running program.
        std::error_code ec;
        // The error_code keeps read_symlink from throwing; if it fails, the path is empty and so
        // is the folder.
        folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    }
    return CheckPathDelimiter(NormalisePathSeparators(folder), 0) + "CRMUsersalesrep.dat";
}

std::string GetUserSalesRep() {
    try {
        const std::string user = CurrentSession().UserID;
        // Without a login name the file is not opened.
        if (user.empty()) return {};
        std::ifstream in(SalesRepListFile());
        // A missing or unreadable file leaves the stream failed, so the loop does not run and ""
        // is returned.
        for (std::string line; std::getline(in, line);) {
            // Drops the carriage return that CRLF line ends leave at the end of the line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            // Only the text before the first '=' is compared, without regard to case; the first
            // line that matches wins, and its value is returned unchanged, including any later
            // '='.
            if (Poco::icompare(line.substr(0, eq), user) == 0) return line.substr(eq + 1);
        }
    } catch (const std::exception& e) {
        // Any std::exception, a failing session or settings look-up included, is logged and gives
        // "".
        log().warning(std::string("sales representative list: ") + e.what());
    }
    return {};
}

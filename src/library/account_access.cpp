/*
 * Decides which accounts the current user may see and expresses that as SQL conditions.
 * CustomerAccess reads the customer-access mode and checks one code: 0 shows every customer, 1
 * shows those not listed for the user in ACTVALID, and 2 shows those whose delivery addresses
 * carry the user's sales code. AccessCondition and CrmAccessCondition turn a mode into a WHERE
 * fragment through sql() and fill its parameters through bind(), so both calls must be made on the
 * same statement. A failed read of the user's listed accounts or own mode hides accounts rather
 * than showing them.
 */
#include "library/account_access.h"

#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "library/pastel_query.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/data/value.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <algorithm>

namespace {

namespace sql {
// ROWS 1 stops at the first match; only whether a row exists matters.
constexpr const char* accountListed =
    "SELECT ACCOUNTNO FROM ACTVALID WHERE ACTTYPE = :ACTTYPE  AND ACCOUNTNO = :ACCOUNTNO AND USERID = :USERID ROWS 1 ";
constexpr const char* accountsListed = "SELECT ACCOUNTNO FROM ACTVALID WHERE ACTTYPE = :ACTTYPE AND USERID = :USERID";
constexpr const char* customersOfSalesman =
    "SELECT DISTINCT CustomerCode FROM DeliveryAddresses WHERE SalesmanCode = :SALESMANCODE";
// The option's mode and the user's own in one statement (GetCustAccess reads the option's first
// row; no row is mode 0).
constexpr const char* custAccessModes =
    "SELECT O.CUSTACCESS, (SELECT U.CUSTACCESS FROM USERDETAILS U WHERE U.USERID = :USERID) AS OWNACCESS "
    "FROM CRMOPT O ROWS 1";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

// "Code" or "T.Code", each part checked as a column name.
std::string checkedCodeColumn(const std::string& column) {
    // Splits at the first dot only: "T.Code" checks "T" and "Code" and is returned unchanged.
    const auto dot = column.find('.');
    if (dot == std::string::npos) return CheckedColumnName(column);
    CheckedColumnName(column.substr(0, dot));
    CheckedColumnName(column.substr(dot + 1));
    return column;
}

// Parameter names count from one: index 0 is ACCESS_1.
std::string hiddenName(size_t i) { return "ACCESS_" + std::to_string(i + 1); }

}  // namespace

bool AccountNotListed(int accountType, const std::string& accountCode) {
    auto& s = CurrentSession();
    try {
        OpenCRMConnection();
        data::Query q{s.qorcrm, sql::accountListed, s.TransDefault};
        q.param("ACTTYPE", accountType).param("ACCOUNTNO", accountCode).param("USERID", s.UserID).open();
        // No row means the account is not listed for the user, so true means it is shown; a failed
        // query returns false and hides it.
        return q.eof();
    } catch (const std::exception& e) {
        log().error("access check of account " + accountCode + " (type " + std::to_string(accountType) + ") for " +
                    s.UserID + " failed, the account is hidden: " + e.what());
        return false;
    }
}

// With CRMOPT CUSTACCESS at -1 each user's own mode applies. When that mode cannot be read or is
// no mode the rule knows, the user sees no customer at all: a failed look-up never opens every
// account (mode 0) to a user the administrator meant to restrict. The closed form is deliberate.
//
// Both modes are read in one statement (every request of a list reads the rule); when that
// statement fails, each is read on its own, so that a failure of the option's reaches the caller
// and a failure of the user's shows no customer, as above.
CustomerAccess CustomerAccess::ForSession() {
    auto& s = CurrentSession();
    int mode = 0;
    std::string own;
    bool read = false;
    try {
        data::Query q{s.qorcrm, sql::custAccessModes, s.TransDefault};
        q.param("USERID", s.CRMUser).open();
        if (!q.eof()) {
            mode = q.field(0).asInteger();
            own = q.field(1).asString();
        }
        read = true;
    } catch (const std::exception&) {
    }
    if (!read) mode = GetCustAccess();
    // Any option mode other than -1 is used as it stands; -1 defers to the user's own mode.
    if (mode != -1) return CustomerAccess(mode);
    if (!read) {
        try {
            own = GetUserDetail(s.CRMUser, "CUSTACCESS");
        } catch (const std::exception& e) {
            log().error("customer access of user " + std::to_string(s.CRMUser) +
                        " cannot be read, no customer is shown: " + e.what());
            return CustomerAccess(kCustAccessNone);
        }
    }
    int64_t value = 0;
    // Example: own "2" gives mode 2, while "abc" or "5" fail this check and show no customer.
    if (!data::format::parseInteger(own, value) || value < -1 || value > 2) {
        // -1 again, a blank or an unknown value: nothing the rule knows how to apply.
        log().error("customer access of user " + std::to_string(s.CRMUser) + " is \"" + own +
                    "\", no customer is shown");
        return CustomerAccess(kCustAccessNone);
    }
    return CustomerAccess(value == -1 ? kCustAccessNone : int(value));
}

bool CustomerAccess::Shows(const std::string& customerCode) {
    switch (mode_) {
    case 0: return true;
    case 1: return AccountNotListed(kAccountCustomer, customerCode);
    case 2:
        // The sales code is read once per object and kept for later calls.
        if (!salesCode_) salesCode_ = GetUserDetail(CurrentSession().CRMUser, "SALESCODE");
        return IsCustomerOfSalesman(*salesCode_, customerCode);
    // Any mode outside 0 to 2 shows no customer.
    default: return false;
    }
}

AccessCondition AccessCondition::HiddenFromUser(int accountType) {
    auto& s = CurrentSession();
    AccessCondition c(Kind::NotIn);
    try {
        OpenCRMConnection();
        data::Query q{s.qorcrm, sql::accountsListed, s.TransDefault};
        q.param("ACTTYPE", accountType).param("USERID", s.UserID);
        // Collects the codes listed for the user; these become the NOT IN list.
        for (q.open(); !q.eof(); q.next()) c.hidden_.push_back(q.field(0).asString());
    } catch (const std::exception& e) {
        log().error("accounts of type " + std::to_string(accountType) + " hidden from " + s.UserID +
                    " cannot be read, none is shown: " + e.what());
        return AccessCondition(Kind::None);
    }
    // With nothing listed, the condition passes every row, so HiddenFromUser never returns NotIn
    // with an empty list.
    if (c.hidden_.empty()) c.kind_ = Kind::All;
    return c;
}

AccessCondition AccessCondition::Customers(const CustomerAccess& access) {
    switch (access.mode()) {
    case 0: return AccessCondition(Kind::All);
    case 1: return HiddenFromUser(kAccountCustomer);
    case 2: {
        AccessCondition c(Kind::OfSalesman);
        // Any exception from reading the sales code is not caught here.
        c.value_ = GetUserDetail(CurrentSession().CRMUser, "SALESCODE");
        return c;
    }
    default: return AccessCondition(Kind::None);
    }
}

AccessCondition AccessCondition::Suppliers() { return HiddenFromUser(kAccountSupplier); }

AccessCondition AccessCondition::Prospects() {
    AccessCondition c(Kind::NotInActValid);
    // The user's ID is bound later as ACCESS_USERID, while the account type is written into the
    // text.
    c.value_ = CurrentSession().UserID;
    c.accountType_ = kAccountProspect;
    return c;
}

std::string AccessCondition::sql(const std::string& codeColumn) const {
    // The column is checked for every kind, even All and None, whose text does not use it.
    const std::string column = checkedCodeColumn(codeColumn);
    switch (kind_) {
    case Kind::All: return "1 = 1";
    case Kind::None: return "1 = 0";
    case Kind::NotIn: {
        std::string list;
        // Two hidden codes give "Code NOT IN (:ACCESS_1, :ACCESS_2)", named by hiddenName just as
        // bind fills them.
        for (size_t i = 0; i < hidden_.size(); ++i) list += (i ? ", :" : ":") + hiddenName(i);
        return column + " NOT IN (" + list + ")";
    }
    case Kind::OfSalesman:
        return column + " IN (SELECT ACCESS_D.CustomerCode FROM DeliveryAddresses ACCESS_D"
                        " WHERE ACCESS_D.SalesmanCode = :ACCESS_SALESCODE)";
    case Kind::NotInActValid:
        return "NOT EXISTS (SELECT 1 FROM ACTVALID ACCESS_V WHERE ACCESS_V.ACTTYPE = " +
               std::to_string(accountType_) + " AND ACCESS_V.ACCOUNTNO = " + column +
               " AND ACCESS_V.USERID = :ACCESS_USERID)";
    }
    // Reached only for a kind value outside the enum, and it shows nothing.
    return "1 = 0";
}

void AccessCondition::bind(data::Query& q) const {
    switch (kind_) {
    case Kind::All:
    case Kind::None: return;
    case Kind::NotIn:
        // Binds in the same order, and under the same names, as sql() listed them.
        for (size_t i = 0; i < hidden_.size(); ++i) q.param(hiddenName(i), hidden_[i]);
        return;
    case Kind::OfSalesman: q.param("ACCESS_SALESCODE", value_); return;
    case Kind::NotInActValid: q.param("ACCESS_USERID", value_); return;
    }
}

namespace {

// Same text as the NotInActValid kind, with the account type written in and the user bound as
// ACCESS_USERID.
std::string notInActValid(int accountType, const std::string& column) {
    return "NOT EXISTS (SELECT 1 FROM ACTVALID ACCESS_V WHERE ACCESS_V.ACTTYPE = " + std::to_string(accountType) +
           " AND ACCESS_V.ACCOUNTNO = " + column + " AND ACCESS_V.USERID = :ACCESS_USERID)";
}

}  // namespace

bool NamesParam(const data::Query& q, const std::string& upperName) {
    const auto& names = q.paramNames();
    // Names are compared exactly as given.
    return std::find(names.begin(), names.end(), upperName) != names.end();
}

CrmAccessCondition CrmAccessCondition::ForSession() { return CrmAccessCondition(CustomerAccess::ForSession()); }

CrmAccessCondition::CrmAccessCondition(const CustomerAccess& customers) : mode_(customers.mode()) {
    if (mode_ < 0 || mode_ > 2) mode_ = kCustAccessNone;
    // Only mode 2 needs data at construction; the other modes are answered from mode_ alone.
    if (mode_ != 2) return;
    PastelQuery p(sql::customersOfSalesman);
    p.q.param("SALESMANCODE", GetUserDetail(CurrentSession().CRMUser, "SALESCODE"));
    salesmanCustomers_ = "|";
    // Codes are trimmed and each is closed by "|": "C01 " and "C02" give "|C01|C02|".
    for (p.open(); !p.q.eof(); p.q.next()) salesmanCustomers_ += Poco::trim(p.q.field(0).asString()) + "|";
}

std::string CrmAccessCondition::customers(const std::string& codeColumn) const {
    const std::string column = checkedCodeColumn(codeColumn);
    switch (mode_) {
    case 0: return "1 = 1";
    case 1: return notInActValid(kAccountCustomer, column);
    case 2:
        // Matches a whole code between bars: "C01" looks for "|C01|", so "C0" cannot match inside
        // "C01"; the column is trimmed, as the list codes were.
        return "POSITION('|' || TRIM(" + column +
               ") || '|' IN CAST(:ACCESS_CUSTOMERS AS BLOB SUB_TYPE TEXT)) > 0";
    default: return "1 = 0";
    }
}

std::string CrmAccessCondition::sql(const std::string& typeColumn, const std::string& codeColumn) const {
    const std::string type = checkedCodeColumn(typeColumn);
    const std::string column = checkedCodeColumn(codeColumn);
    // Campaign rows always pass, and prospect and supplier rows pass unless they are listed for
    // the user in ACTVALID. Every other type, with a NULL type compared as 0, follows the customer
    // rule.
    return "(" + type + " = " + std::to_string(kAccountCampaign) + " OR (" + type + " = " +
           std::to_string(kAccountProspect) + " AND " + notInActValid(kAccountProspect, column) + ") OR (" + type +
           " = " + std::to_string(kAccountSupplier) + " AND " + notInActValid(kAccountSupplier, column) +
           ") OR (COALESCE(" + type + ", 0) NOT IN (" + std::to_string(kAccountProspect) + ", " +
           std::to_string(kAccountSupplier) + ", " + std::to_string(kAccountCampaign) + ") AND " +
           customers(codeColumn) + "))";
}

void CrmAccessCondition::bind(data::Query& q) const {
    // A statement names the parameters only where its condition needs them.
    if (NamesParam(q, "ACCESS_USERID")) q.param("ACCESS_USERID", CurrentSession().UserID);
    // salesmanCustomers_ is empty outside mode 2, where the condition text has no
    // ACCESS_CUSTOMERS.
    if (NamesParam(q, "ACCESS_CUSTOMERS")) q.param("ACCESS_CUSTOMERS", salesmanCustomers_);
}

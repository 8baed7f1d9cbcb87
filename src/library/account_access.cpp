#include "library/account_access.h"

#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "platform/data/value.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/Logger.h>

namespace {

namespace sql {
constexpr const char* accountListed =
    "SELECT ACCOUNTNO FROM ACTVALID WHERE ACTTYPE = :ACTTYPE  AND ACCOUNTNO = :ACCOUNTNO AND USERID = :USERID ROWS 1 ";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

}  // namespace

bool AccountNotListed(int accountType, const std::string& accountCode) {
    auto& s = UserSession();
    try {
        OpenCRMConnection();
        data::Query q{s.qorcrm, sql::accountListed, s.TransDefault};
        q.param("ACTTYPE", accountType).param("ACCOUNTNO", accountCode).param("USERID", s.UserID).open();
        return q.eof();
    } catch (const std::exception& e) {
        log().error("access check of account " + accountCode + " (type " + std::to_string(accountType) + ") for " +
                    s.UserID + " failed, the account is hidden: " + e.what());
        return false;
    }
}

CustomerAccess CustomerAccess::ForSession() {
    int mode = GetCustAccess();
    if (mode != -1) return CustomerAccess(mode);
    auto& s = UserSession();
    std::string own;
    try {
        own = GetUserDetail(s.CRMUser, "CUSTACCESS");
    } catch (const std::exception& e) {
        log().error("customer access of user " + std::to_string(s.CRMUser) +
                    " cannot be read, no customer is shown: " + e.what());
        return CustomerAccess(kCustAccessNone);
    }
    int64_t value = 0;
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
        if (!salesCode_) salesCode_ = GetUserDetail(UserSession().CRMUser, "SALESCODE");
        return IsCustomerOfSalesman(*salesCode_, customerCode);
    default: return false;
    }
}

#include "library/opportunity_access.h"

bool OpportunityAccess::shows(int accountType, const std::string& account) {
    switch (accountType) {
    case 1:
        if (!customers_) customers_ = CustomerAccess::ForSession();
        return customers_->Shows(account);
    case 2:
    case 3:
        return AccountNotListed(accountType, account);
    default:
        return true;
    }
}

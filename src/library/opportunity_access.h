#pragma once
// Whether the logged-in user may see an opportunity: the account access rule applied to the
// opportunity's account (src/library/account_access.h). Customers follow the user's customer
// access, prospects and suppliers ACTVALID; other account types (campaigns) are not restricted.
// One object reads the user's customer mode once, for a list of opportunities.
#include "library/account_access.h"

#include <optional>
#include <string>

class OpportunityAccess {
public:
    bool shows(int accountType, const std::string& account);

private:
    std::optional<CustomerAccess> customers_;
};

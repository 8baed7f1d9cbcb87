#pragma once
// The account access rule: which customers, prospects and suppliers the logged-in user may see.
//
// Customers follow the CRM option CUSTACCESS (CRMOPT): 0 all; 1 all but those ACTVALID hides from
// the user's login name; 2 only customers with a delivery address of the user's SALESCODE; -1 the
// user's own USERDETAILS CUSTACCESS decides; any other mode shows none. Prospects and suppliers are
// hidden when ACTVALID holds a row of their type for the user.
//
// The rule fails closed: where a look-up of the rule fails, the account is hidden and the failure
// is logged.
#include <optional>
#include <string>

// True when ACTVALID holds no row of this type and account for the session's login name (the
// account is not hidden). False when a row exists, and false when the look-up fails (logged).
bool AccountNotListed(int accountType, const std::string& accountCode);

// The mode "show none".
inline constexpr int kCustAccessNone = 3;

class CustomerAccess {
public:
    // The mode of the session's user: CRMOPT CUSTACCESS (a failure of that look-up reaches the
    // caller); mode -1 reads the user's own value, and when that fails or is no number the mode is
    // "show none" (logged).
    static CustomerAccess ForSession();
    explicit CustomerAccess(int mode) : mode_(mode) {}

    int mode() const { return mode_; }
    // Whether the customer is shown. Mode 2 reads the user's SALESCODE once; database errors of
    // mode 2 reach the caller.
    bool Shows(const std::string& customerCode);

private:
    int mode_;
    std::optional<std::string> salesCode_;
};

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
//
// Two forms of the rule: row by row (AccountNotListed, CustomerAccess::Shows) for single checks,
// and as a condition that a statement over many accounts carries (AccessCondition), so that the
// database filters, counts and pages. Both give the same answer for every account.
#include <optional>
#include <string>
#include <vector>

namespace data { class Query; }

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

// The rule as a condition for a statement over many accounts, on the database that holds them:
// customers and suppliers live in the accounting database, prospects and ACTVALID in the CRM
// database. For customers and suppliers the codes that ACTVALID hides from the user are read once
// from the CRM database and travel as bound values ("code NOT IN (...)"); mode 2 limits customers
// to those with a delivery address of the user's sales code; prospects carry "NOT EXISTS" on
// ACTVALID. Every value is bound (parameters named ACCESS_...); the code column comes from the
// caller's own code and is checked as a column name ("C.CustomerCode" or "CustomerCode").
//
// A list page restricts, counts and pages one statement:
//
//   auto access = AccessCondition::Customers(CustomerAccess::ForSession());
//   const std::string from = " FROM CustomerMaster C WHERE " + access.sql("C.CustomerCode");
//   data::Query count{UserSession().conPastel, "SELECT COUNT(*) AS N" + from};
//   SetPastelConnection(count);
//   access.bind(count);
//   const int total = count.open()["N"].asInteger();
//   data::Query rows{UserSession().conPastel, "SELECT C.CustomerCode, C.CustomerDesc" + from +
//                    " ORDER BY C.CustomerCode LIMIT :ROWS OFFSET :SKIP"};
//   SetPastelConnection(rows);
//   access.bind(rows);
//   rows.param("ROWS", 50).param("SKIP", 100).open();
//
// The hidden codes are bound one by one, so a user may have as many ACTVALID rows of a type as the
// accounting database takes parameters in one statement (tens of thousands for the stand-in).
class AccessCondition {
public:
    // Customers by the given mode (usually CustomerAccess::ForSession()). Mode 1 reads the hidden
    // codes now: when that fails, no customer is shown (logged). Mode 2 reads the user's SALESCODE
    // now: a failure of that reaches the caller, as it does for CustomerAccess::Shows.
    static AccessCondition Customers(const CustomerAccess& access);
    // Suppliers: the hidden codes are read now; when that fails, no supplier is shown (logged).
    static AccessCondition Suppliers();
    // Prospects (a statement on the CRM database): nothing is read now.
    static AccessCondition Prospects();

    // The condition on the account-code column: "1 = 1" when every account shows, "1 = 0" when
    // none does. A column that is no plain (qualified) name throws data::Error.
    std::string sql(const std::string& codeColumn) const;
    // Sets the condition's parameters on a query whose statement carries sql(); a statement
    // without them throws data::Error.
    void bind(data::Query& q) const;

    bool showsNone() const { return kind_ == Kind::None; }

private:
    enum class Kind { All, None, NotIn, OfSalesman, NotInActValid };
    explicit AccessCondition(Kind kind) : kind_(kind) {}
    static AccessCondition HiddenFromUser(int accountType);

    Kind kind_;
    std::vector<std::string> hidden_;   // NotIn: the codes ACTVALID hides
    std::string value_;                 // OfSalesman: the sales code; NotInActValid: the login name
    int accountType_ = 0;               // NotInActValid
};

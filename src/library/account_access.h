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
// Three forms of the rule: row by row (AccountNotListed, CustomerAccess::Shows) for single checks;
// as a condition that a statement over many accounts of one kind carries (AccessCondition), so that
// the database filters, counts and pages; and as a condition on a CRM statement whose rows name an
// account by type and code (CrmAccessCondition: tasks, campaign rows, budgets). All give the same
// answer for every account. A page, grid, report or data route that lists, counts, opens or prints
// accounts applies one of them; where a Part lists accounts without naming the rule, it still holds.
// Tasks add the private-task rule: src/library/task_access.h.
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
//   data::Query count{CurrentSession().conPastel, "SELECT COUNT(*) AS N" + from};
//   SetPastelConnection(count);
//   access.bind(count);
//   const int total = count.open()["N"].asInteger();
//   data::Query rows{CurrentSession().conPastel, "SELECT C.CustomerCode, C.CustomerDesc" + from +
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

// The rule on a statement of the CRM database whose rows name an account by a type column and a
// code column (TASKS.CONTACTTYPE/ACCOUNT, CMPPROSPECTS.ACTTYPE/ACTCODE, ...): type 2 prospects and
// 3 suppliers are hidden by ACTVALID; 99 (a campaign activity) is no account and always shows;
// every other type, a missing one included, is a customer under the customer mode. For mode 2 the
// codes of the salesman's customers are read now from the accounting database and travel as one
// bound text (no limit on their number); the other modes read nothing now. Every value is bound
// (parameters named ACCESS_...); the columns are checked as column names.
//
//   const CrmAccessCondition access = CrmAccessCondition::ForSession();
//   data::Query q{s.qorcrm, "SELECT P.ACTCODE FROM CMPPROSPECTS P WHERE P.CMPID = :CMPID AND " +
//                               access.sql("P.ACTTYPE", "P.ACTCODE")};
//   access.bind(q);
//   q.param("CMPID", id).open();
// Whether the statement of q names the parameter (names are kept upper case).
bool NamesParam(const data::Query& q, const std::string& upperName);

class CrmAccessCondition {
public:
    // Customers by CustomerAccess::ForSession(). Mode 2 reads the user's SALESCODE and the codes of
    // its customers now: a failure of that reaches the caller.
    static CrmAccessCondition ForSession();
    explicit CrmAccessCondition(const CustomerAccess& customers);

    // The condition on accounts of any type.
    std::string sql(const std::string& typeColumn, const std::string& codeColumn) const;
    // The condition on a column that holds customer codes only.
    std::string customers(const std::string& codeColumn) const;
    // Sets the parameters of either condition (a statement may carry both, or one several times).
    void bind(data::Query& q) const;

private:
    int mode_;
    std::string salesmanCustomers_;   // mode 2: "|CODE|CODE|...|"
};


#pragma once
// Names of many accounts at once, for lists that show an account name on every row: one statement
// per account type for all the codes a list (or a window of it) needs, in place of one look-up per
// row.
//
//   AccountNames names;
//   for (const auto& row : rows) names.want(row.type, row.account);
//   names.fetch();                                   // at most one statement per account type
//   for (const auto& row : rows) show(names.name(row.type, row.account));
//
// Account types: 1 customer (CustomerDesc of the accounting database), 2 prospect (PROSPECTS NAME),
// 3 supplier (SupplDesc of the accounting database), 99 campaign (CMPHEADER TITLE by its ID). Any
// other type, a missing account and an empty code give an empty name. Codes are compared without
// trailing blanks. A failing accounting statement is logged and leaves those names empty, as the
// single look-ups do; a failing CRM statement reaches the caller.
#include <map>
#include <set>
#include <string>
#include <utility>

class AccountNames {
public:
    void want(int accountType, const std::string& code);
    // Looks up every wanted name not fetched yet.
    void fetch();
    // The name of a fetched account; empty when it is unknown.
    const std::string& name(int accountType, const std::string& code) const;

private:
    std::map<int, std::set<std::string>> wanted_;
    std::map<std::pair<int, std::string>, std::string> names_;
};

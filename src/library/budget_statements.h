#pragma once
// The customer budget statements of the report pages (CRM tables CUSTOMERBUDGET and the REP
// tables). Only fixed texts and numbers of this code go into them; every value is a parameter.
#include <string>

// The accumulated budget: eight sums over months 1 to 12 per budget row, for a range of
// customers, items, categories, sales codes and item categories. accessCondition is the account
// access rule on A.CUSTOMER (CrmAccessCondition::customers), bound by the caller.
std::string AccumulatedBudgetSql(const std::string& accessCondition = "1 = 1");

// The customer budget report: the 13 months of each of the ten arrays as columns THISYEAR01 ...
// ACTUALLASTQTY13, for ranges of customers and items and one sales code, restricted to the rows
// with figures of the value kind (0 "This Year (Sales)" ... 5 "Future (Qty)"; another: no
// restriction), ordered by customer and item; accessCondition as above.
std::string CustomerBudgetReportSql(int valueKind, const std::string& accessCondition = "1 = 1");

#include "budget_statements.h"

#include "library/budget_statements.h"

namespace crmdbtest {

// The statements are the pages' own (src/library/budget_statements.cpp).
std::string accumulatedBudgetSql() { return AccumulatedBudgetSql(); }

std::string customerBudgetReportSql(int valueKind) { return CustomerBudgetReportSql(valueKind); }

}  // namespace crmdbtest

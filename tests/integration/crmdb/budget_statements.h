#pragma once
// The customer budget statements of the report pages, as the pages compose them.
#include <string>

namespace crmdbtest {

// The accumulated budget report: eight sums over months 1..12, grouped per budget row.
std::string accumulatedBudgetSql();

// The customer budget report: 130 element columns, with the condition of the selected value kind
// (0 "This Year (Sales)" .. 5 "Future (Qty)", -1 none).
std::string customerBudgetReportSql(int valueKind);

}  // namespace crmdbtest

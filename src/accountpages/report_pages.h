#pragma once
// What the report pages share: attaching their accounting queries, and closing their queries
// when a report is done, on every path.
#include "platform/data/query.h"

#include <initializer_list>
#include <string>
#include <vector>

// Attaches each query to the session's accounting connection (connecting it when needed). A
// connection that cannot be made is told to the user (web::UserError).
void AttachAccountingQueries(std::initializer_list<data::Query*> queries);

// The user's sales representative code (GetUserSalesRep, trimmed), which the budget reports
// select by. When the sales representative list names none for the user, there is nothing to
// report, and web::UserError says so.
std::string RequiredSalesRep();

// Closes the queries when it goes, without posting and ignoring errors.
class ReportQueriesCloser {
public:
    explicit ReportQueriesCloser(std::initializer_list<data::Query*> queries) : queries_(queries) {}
    ~ReportQueriesCloser();
    ReportQueriesCloser(const ReportQueriesCloser&) = delete;
    ReportQueriesCloser& operator=(const ReportQueriesCloser&) = delete;

private:
    std::vector<data::Query*> queries_;
};

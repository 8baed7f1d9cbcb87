#pragma once
// One statement behind a desktop grid: the grid's request (its own sort and filter columns, a
// window of rows) turned into SQL with every value bound.
//
//   GridStatement st{.columns = "A.CustomerCode, A.CustomerDesc",
//                    .from = "FROM CustomerMaster A",
//                    .where = access.sql("A.CustomerCode"),          // fixed conditions, may be empty
//                    .sqlNames = {{"Customer", "A.CustomerCode"}, {"CustDesc", "A.CustomerDesc"}},
//                    .defaultOrder = "order by A.CustomerCode"};
//   data::Query q{UserSession().conPastel, st.rowsSql(request)};
//   SetPastelConnection(q);
//   access.bind(q);
//   st.bind(q, request);                 // the filter texts and the window
//   for (q.open(); !q.eof(); q.next()) answer.add(...)
//
// A filter text finds the column's text anywhere, without regard to case (bound as a LIKE
// pattern, its wildcards escaped). Sort and filter columns are the grid's own (the data route
// checked them); sqlNames maps each to its expression, and a column without one is refused.
#include <functional>
#include <map>
#include <string>

#include "platform/web/controls/fetch_control.h"

namespace data {
class Query;
}

struct GridStatement {
    enum class Window {
        LimitOffset,  // the window in the statement (LIMIT/OFFSET: the accounting database)
        None,         // every row; the caller skips to the window (small per-account lists)
        Rows,         // the window in the statement as ROWS m TO n (the CRM database)
    };
    std::string columns;
    std::string from;
    std::string where;
    std::map<std::string, std::string> sqlNames;
    std::string defaultOrder;
    Window window = Window::LimitOffset;
    // Appended to a request's own order ("A.ID"), so that rows of equal sort values keep one order
    // from window to window; empty for none.
    std::string tieBreak;

    // The conditions (fixed and filters) with their WHERE, empty when there are none.
    std::string whereSql(const web::FetchRequest& request) const;
    // "order by ..." of the request, else the default order.
    std::string orderSql(const web::FetchRequest& request) const;
    std::string rowsSql(const web::FetchRequest& request) const;
    std::string countSql(const web::FetchRequest& request) const;
    // Binds the filter texts and, with LimitOffset or Rows, the window (rows statements only).
    void bind(data::Query& q, const web::FetchRequest& request, bool window = true) const;

    // Answers the request from the accounting database: the count when the request wants one,
    // then the window's rows, each handed to addRow with the query on it. bindConditions sets the
    // parameters of the fixed conditions on both statements. Database errors reach the caller.
    using Bind = std::function<void(data::Query&)>;
    using AddRow = std::function<void(data::Query&, web::FetchAnswer&)>;
    void answerFromAccounting(const web::FetchRequest& request, web::FetchAnswer& answer, const Bind& bindConditions,
                              const AddRow& addRow) const;
};

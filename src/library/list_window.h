#pragma once
// One window of a list statement: how many rows it has, and a query open on the rows from an
// offset. The classic list pages show their entries 50 at a time (web::ListPager); the statement
// orders every row (a unique key last), so that consecutive windows neither repeat nor skip one.
//
//   const ListStatement st{"SELECT A.CODE, A.NAME", " FROM PROSPECTS A WHERE A.NAME LIKE :NAME",
//                          " ORDER BY A.CODE", ListStatement::Window::Rows};
//   data::Query count{s.qorcrm, "", s.TransDefault}, rows{s.qorcrm, "", s.TransDefault};
//   const std::size_t total = OpenListWindow(st, count, rows, offset, limit,
//                                            [&](data::Query& q) { q.param("NAME", pattern); });
//   for (; !rows.eof(); rows.next()) ...
#include <cstddef>
#include <functional>
#include <string>

namespace data {
class Query;
}

struct ListStatement {
    enum class Window {
        LimitOffset,   // LIMIT/OFFSET: the accounting database
        Rows,          // ROWS first TO last: the CRM database
    };
    std::string select;   // "SELECT ..."
    std::string from;     // " FROM ... WHERE ...": the conditions, whose parameters bind sets
    std::string order;    // " ORDER BY ...", ending in a unique key
    Window window;
};

// Counts the statement's rows on `count`, then opens `rows` on those from `offset`, at most
// `limit` of them. Both queries are attached to the statement's database; bind sets the
// conditions' parameters on each. Database errors reach the caller.
std::size_t OpenListWindow(const ListStatement& st, data::Query& count, data::Query& rows, std::size_t offset,
                           std::size_t limit, const std::function<void(data::Query&)>& bind);

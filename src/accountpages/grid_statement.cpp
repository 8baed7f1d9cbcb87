#include "accountpages/grid_statement.h"

#include "library/pastel_query.h"
#include "library/sql_text.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/web/controls/data_grid.h"

namespace {
std::string filterParam(std::size_t i) { return "GRID_F" + std::to_string(i); }
}  // namespace

std::string GridStatement::whereSql(const web::FetchRequest& request) const {
    std::string out = where;
    for (std::size_t i = 0; i < request.filter.size(); ++i) {
        auto it = sqlNames.find(request.filter[i].first);
        if (it == sqlNames.end()) throw web::BadFetchRequest("The column \"" + request.filter[i].first + "\" cannot be filtered.");
        out += (out.empty() ? "" : " AND ") + std::string("UPPER(") + it->second + ") LIKE UPPER(:" + filterParam(i) +
               ") ESCAPE '\\'";
    }
    return out.empty() ? out : " WHERE " + out;
}

std::string GridStatement::orderSql(const web::FetchRequest& request) const {
    for (const auto& key : request.sort)
        if (!sqlNames.contains(key.column)) throw web::BadFetchRequest("The column \"" + key.column + "\" cannot be sorted.");
    const std::string clause = web::orderClause(request.sort, sqlNames);
    if (clause.empty()) return defaultOrder;
    return tieBreak.empty() ? clause : clause + ", " + tieBreak;
}

std::string GridStatement::rowsSql(const web::FetchRequest& request) const {
    std::string sql = "SELECT " + columns + " " + from + whereSql(request) + " " + orderSql(request);
    if (window == Window::LimitOffset) sql += " LIMIT :GRID_ROWS OFFSET :GRID_SKIP";
    if (window == Window::Rows) sql += " ROWS :GRID_FIRST TO :GRID_LAST";
    return sql;
}

std::string GridStatement::countSql(const web::FetchRequest& request) const {
    return "SELECT COUNT(*) AS N " + from + whereSql(request);
}

void GridStatement::bind(data::Query& q, const web::FetchRequest& request, bool withWindow) const {
    for (std::size_t i = 0; i < request.filter.size(); ++i) q.param(filterParam(i), LikeContains(request.filter[i].second));
    if (withWindow && window == Window::LimitOffset)
        q.param("GRID_ROWS", static_cast<int>(request.limit)).param("GRID_SKIP", static_cast<int>(request.offset));
    if (withWindow && window == Window::Rows)
        q.param("GRID_FIRST", request.firstRow()).param("GRID_LAST", request.lastRow());
}

void GridStatement::answerFromAccounting(const web::FetchRequest& request, web::FetchAnswer& answer,
                                         const Bind& bindConditions, const AddRow& addRow) const {
    if (request.wantTotal) {
        PastelQuery count{countSql(request)};
        if (bindConditions) bindConditions(count.q);
        bind(count.q, request, false);
        answer.total = static_cast<std::size_t>(count.open()["N"].asInteger());
    }
    PastelQuery q{rowsSql(request)};
    if (bindConditions) bindConditions(q.q);
    bind(q.q, request);
    for (q.open(); !q.q.eof(); q.q.next()) addRow(q.q, answer);
}

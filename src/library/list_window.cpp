#include "library/list_window.h"

#include "platform/data/query.h"

#include <algorithm>
#include <cstdint>

namespace {
// Offsets and limits come from the browser: anything beyond what a list can hold is the end.
int64_t bounded(std::size_t n) { return static_cast<int64_t>(std::min<std::size_t>(n, INT32_MAX)); }
}  // namespace

std::size_t OpenListWindow(const ListStatement& st, data::Query& count, data::Query& rows, std::size_t offset,
                           std::size_t limit, const std::function<void(data::Query&)>& bind) {
    count.setSql("SELECT COUNT(*) AS N" + st.from);
    bind(count);
    const int64_t total = count.open()["N"].asInteger();
    count.close();

    const int64_t first = bounded(offset), rowCount = bounded(limit);
    if (st.window == ListStatement::Window::LimitOffset) {
        rows.setSql(st.select + st.from + st.order + " LIMIT :LIST_ROWS OFFSET :LIST_SKIP");
        bind(rows);
        rows.param("LIST_ROWS", data::Value(static_cast<long>(rowCount))).param("LIST_SKIP", data::Value(static_cast<long>(first)));
    } else {
        rows.setSql(st.select + st.from + st.order + " ROWS :LIST_FIRST TO :LIST_LAST");
        bind(rows);
        rows.param("LIST_FIRST", data::Value(static_cast<long>(first + 1)))
            .param("LIST_LAST", data::Value(static_cast<long>(first + rowCount)));
    }
    rows.open();
    return total > 0 ? static_cast<std::size_t>(total) : 0;
}

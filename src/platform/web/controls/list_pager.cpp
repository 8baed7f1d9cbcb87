/*
 * Draws the first window of a list through the source and answers later window requests from the
 * same source while the list is on the page. render sets listed_ only after the source returns;
 * beforePageRender and hide clear it, and fetch then answers nothing.
 */
#include "platform/web/controls/list_pager.h"

#include <utility>

namespace web {

ListPager::ListPager(Container* parent, std::string name, ClickGrid& grid, Source source)
    : FetchControl(parent, std::move(name), {}), grid_(grid), source_(std::move(source)) {
    setVisible(false);
}

Html ListPager::render(std::string filterPlaceholder, std::string dividerText) {
    ListView list{grid_, std::move(filterPlaceholder), std::move(dividerText)};
    listed_ = false;   // a failing source leaves no list to page through
    const std::size_t total = source_(0, kWindow, list);
    list.setTotal(total);
    // With 120 entries in all and 50 written, "More" asks for the entries from offset 50.
    if (list.size() < total) list.setMore(name(), list.size());
    listed_ = true;
    return list.html();
}

void ListPager::fetch(const FetchRequest& request, FetchAnswer& answer) {
    if (!listed_) return;
    ListView list{grid_, {}, {}};
    answer.total = source_(request.offset, request.limit, list);
    // Each entry becomes a row under its key whose "HTML" cell holds its markup, dividers and
    // notes before it included.
    for (auto& [key, markup] : list.entries()) answer.add(std::move(key)).markup("HTML", raw(std::move(markup)));
}

}  // namespace web

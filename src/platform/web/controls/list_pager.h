#pragma once
// A list view of the classic pages that shows its entries a window at a time: the page draws the
// first window with the count of every entry in the divider, and a "More" entry at the end loads
// the next window through the data route (wwwroot/js/list_view.js), until every entry is shown.
// Entries go through the page's ListView and click its ClickGrid, so a touch on an entry of a
// later window is checked like one of the first.
//
//   web::ListPager customerpages{this, "customerlistmore", customerlist,
//       [this](std::size_t offset, std::size_t limit, web::ListView& list) {
//           ... count the entries and write those from offset (at most limit) ...
//           return total;
//       }};
//   web::Html RenderCustomerList() { return customerpages.render("Filter customer...", "Located customers "); }
//
// The source runs for the first window when the page is drawn and for each "More" after it; the
// page keeps what the source needs (the search text of the list on the page) until it draws the
// list again. A page render without the list (and hide()) leaves the data route no rows to answer.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/fetch_control.h"

namespace web {

class ListPager : public FetchControl {
public:
    static constexpr std::size_t kWindow = 50;
    // Writes the entries from `offset`, at most `limit` of them, into the list and answers how
    // many entries there are in all.
    using Source = std::function<std::size_t(std::size_t offset, std::size_t limit, ListView& list)>;

    ListPager(Container* parent, std::string name, ClickGrid& grid, Source source);

    // The list with its first window, the count of all entries, and "More" when entries follow.
    Html render(std::string filterPlaceholder, std::string dividerText);
    // No list on the page now: later "More" requests answer nothing.
    void hide() { listed_ = false; }
    bool listed() const { return listed_; }

    // A window of entries, each a row whose cell "HTML" holds the entry's markup.
    void fetch(const FetchRequest& request, FetchAnswer& answer) override;
    bool answersFetch() const override { return listed_; }
    void beforePageRender() override {
        FetchControl::beforePageRender();
        listed_ = false;   // the render that follows shows the list again, or none
    }

    Html renderControl() override { return {}; }
    std::string fingerprint() override { return {}; }
    bool placeable() const override { return false; }

private:
    ClickGrid& grid_;
    Source source_;
    bool listed_ = false;
};

}  // namespace web

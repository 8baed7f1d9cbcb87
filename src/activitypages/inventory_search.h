#pragma once
// The inventory search of the pages that add items (opportunity lines, task products): the main
// store's items whose description and item code contain the typed texts, with their category and
// stock on hand, and the list of located items whose "Add" entries add an item as its grid row
// says.
#include "platform/data/query.h"
#include "platform/web/click_grid.h"
#include "platform/web/html.h"

#include <functional>
#include <string>

// Opens the search on the accounting connection for the two filters as typed (a blank filter is
// left out; both blank finds every item of the main store). The texts go in as bound LIKE
// patterns. Columns: ItemCode, Description, ICDesc, StoreCode, StockOnHand; by description.
void OpenInventorySearch(data::Query& q, const std::string& search, const std::string& itemcode);

// The located-items list for the two filters: empty when both are blank. An entry is listed
// when `offered` says so for its trimmed item code; its "Add" link reaches `list` with that code.
web::Html RenderLocatedInventory(web::ClickGrid& list, const std::string& search, const std::string& itemcode,
                                 const std::function<bool(const std::string& code)>& offered);

#pragma once
// The inventory search of the pages that add items (opportunity lines, task products): the main
// store's items whose description and item code contain the typed texts, with their category and
// stock on hand, and the list of located items beside the grid.
#include "platform/data/query.h"
#include "platform/web/markup/html.h"

#include <optional>
#include <string>
#include <vector>

// Opens the search on the accounting connection for the two filters as typed (a blank filter is
// left out; both blank finds every item of the main store). The texts go in as bound LIKE
// patterns. Columns: ItemCode, Description, ICDesc, StoreCode, StockOnHand; by description.
void OpenInventorySearch(data::Query& q, const std::string& search, const std::string& itemcode);

// The located-items list of the item code filter alone (the description filter is spent by the
// grid's search): empty for a blank filter. Each entry shows the item with a "Quantity:" form; its
// "Add" anchor makes no server call, as items are added through the grid.
web::Html RenderLocatedInventory(const std::string& itemcode);

// The Details cell of an item the search found: its code over its description (trimmed), both
// escaped.
web::Html ItemDetailsMarkup(const std::string& code, const std::string& description);

// The selling price the item grids of the add pages propose for an account of `accountType`: a
// customer's own price at quantity 1 on `date` (with its category discount), a prospect's price of
// the default price regime, and no proposal for other account types. The store and the regime are
// read once, when the proposal is made for a search. Items for which no price is found in the
// user's store (a proposal of 0) are remembered for the page's warning.
class ItemPriceProposal {
public:
    ItemPriceProposal(int accountType, std::string account, data::Timestamp date);
    // The proposed price of the item, its category discount into `discount` (0 without one).
    std::optional<double> operator()(const std::string& code, double& discount);
    // "No price was found in store 002 for DESK-1600, SRV-HOUR." (the main store named so), or
    // empty when every proposal found a price.
    std::string MissingPriceWarning() const;

private:
    int type_;
    std::string account_, store_;
    data::Timestamp date_;
    int regime_ = 0;
    std::vector<std::string> missing_;
};

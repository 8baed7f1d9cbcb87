/*
 * Lists the inventory items whose description matches a search text, one window at a time.
 * listWindow runs a count query and a windowed item query through OpenListWindow, then fills the
 * list view with one entry per item, showing the main store's stock on hand. Picking an entry
 * stores its code in the session's Inventory key, which the info page reads.
 */
#include "accountpages/inventory_list_page.h"

#include "library/list_window.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
// The stock on hand of the main store (the MultiStoreTrn row whose StoreCode is empty, null or
// three blanks); an item without such a row is not listed.
constexpr const char* inventoryColumns =
    "SELECT A.ItemCode, A.Description, B.ICDesc, C.StoreCode, "
    "OpeningQty + QtyBuyThis01 + QtyBuyThis02 + QtyBuyThis03 + QtyBuyThis04 + QtyBuyThis05 + "
    "QtyBuyThis06 + QtyBuyThis07 + QtyBuyThis08 + QtyBuyThis09 + QtyBuyThis10 + QtyBuyThis11 + "
    "QtyBuyThis12 + QtyBuyThis13 + QtyAdjustThis01 + QtyAdjustThis02 + QtyAdjustThis03 + "
    "QtyAdjustThis04 + QtyAdjustThis05 + QtyAdjustThis06 + QtyAdjustThis07 + QtyAdjustThis08 + "
    "QtyAdjustThis09 + QtyAdjustThis10 + QtyAdjustThis11 + QtyAdjustThis12 + QtyAdjustThis13 - "
    "(QtySellThis01 + QtySellThis02 + QtySellThis03 + QtySellThis04 + QtySellThis05 + QtySellThis06 + "
    "QtySellThis07 + QtySellThis08 + QtySellThis09 + QtySellThis10 + QtySellThis11 + QtySellThis12 + "
    "QtySellThis13) + qtyBuyLast + QtyAdjustLast - QtySellLast "
    "as StockOnHand";
// The inner join drops items that have no store row, and the condition keeps only the main-store
// row, so each item is listed once. ESCAPE makes the backslash the escape character of the like
// pattern.
constexpr const char* inventoryFrom =
    " from inventory A Inner Join MultiStoreTrn C on A.ItemCode = C.ItemCode "
    "Left Outer Join InventoryCategory B on A.Category = B.ICCode "
    "where A.Description like :NAME ESCAPE '\\' and (StoreCode = '' or StoreCode is Null or StoreCode = '   ')";
// Item code breaks ties between equal descriptions, so the order is the same on every window.
constexpr const char* inventoryOrder = " Order by a.Description, A.ItemCode";
}  // namespace sql
}  // namespace

Tcrminventory::Tcrminventory(web::PageContext& ctx)
    : AccountListPage(ctx, {"crminventory.html", "CRM Inventory", "edtinventory", "inventorylist", "Tcrminventoryinfo"}) {}

// The accounting connection is checked before the base class runs the search.
void Tcrminventory::btnsearchClick() {
    CheckAccountingConnection();
    AccountListPage::btnsearchClick();
}

web::Html Tcrminventory::RenderInventoryList() { return renderPagedList("Filter product...", "Located Inventory "); }

std::size_t Tcrminventory::listWindow(const std::string& text, std::size_t offset, std::size_t limit,
                                      web::ListView& list) {
    data::Query count, q;
    SetPastelConnection(count);
    SetPastelConnection(q);
    const ListStatement st{sql::inventoryColumns, sql::inventoryFrom, sql::inventoryOrder,
                           ListStatement::Window::LimitOffset};
    // NAME is bound on both the count query and the window query, so the total and the rows use
    // the same filter.
    const std::size_t total =
        OpenListWindow(st, count, q, offset, limit, [&](data::Query& each) { each.param("NAME", LikeContains(text)); });
    for (; !q.eof(); q.next()) {
        const std::string code = q["ItemCode"].asString();
        // The heading is the first 20 characters, trimmed and always followed by "...", even when
        // the description is shorter. The entry key is the untrimmed code, which storeKey passes
        // on.
        list.entry(code)
            .heading(Poco::trim(LeftChars(q["Description"].asString(), 20)) + "...")
            .line("Item code: ", Poco::trim(code))
            .line("Category : ", Poco::trim(q["ICDesc"].asString()))
            .aside({{"Stock on hand: ", q["StockOnHand"].asString()}});
    }
    return total;
}

void Tcrminventory::storeKey(const std::string& code) { UserSession().Inventory = code; }

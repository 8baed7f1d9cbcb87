/*
 * Adds inventory items to the session's current task as products. A search stores the description
 * and item code in search_, and LoadItemGrid runs it. It gives itemgrid one row per located item,
 * keyed by the item code, with a quantity of 1 and a price proposed for the task's account type,
 * account and entry date. The row's "Add" button passes that code to AddProduct. AddProduct reads
 * the edited quantity and price through edits_, appends a row to tblTaskProduct, sets its price by
 * the account type, and posts it.
 */
#include "activitypages/task_product_add_page.h"

#include "activitypages/inventory_search.h"
#include "activitypages/task_product_page.h"
#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "library/prices_tax.h"
#include "library/rounding.h"
#include "platform/data/query.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <utility>

namespace {

// Values of the task's CONTACTTYPE that choose how AddProduct prices a product; any other value
// keeps the typed price.
constexpr int kCustomer = 1, kProspect = 2;

// The task's entry date, the date its customer prices hold on (today when it has none).
data::Timestamp EntryDateOf(data::Query& task) {
    data::Timestamp t;
    // Only the date part is set; the rest of the timestamp keeps its default. Today is used when
    // no task is open or ENTRYDATE is null.
    t.date = task.active() && !task["ENTRYDATE"].isNull() ? task["ENTRYDATE"].asDate() : data::Date::today();
    return t;
}

// 0 when no task is open, which matches neither kCustomer nor kProspect.
int TaskAccountType(data::Query& task) { return task.active() ? task["CONTACTTYPE"].asInteger() : 0; }

}  // namespace

Tcrmtaskproductadd::Tcrmtaskproductadd(web::PageContext& ctx)
    : ClassicPage(ctx, "crmtaskproductadd.html"),
      itemgrid(this, "itemgrid",
               {{.field = "Item", .title = "Item", .sortable = false, .hidden = true},
                {.field = "Details", .title = "Details", .kind = web::GridColumn::Kind::Markup, .sortable = false},
                {.field = "qty", .title = "Qty", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "price", .title = "Price", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "discount", .title = "Discount", .kind = web::GridColumn::Kind::Number, .sortable = false,
                 .editable = true, .hidden = true},
                {.field = "btnadd", .title = "", .kind = web::GridColumn::Kind::Button, .sortable = false, .caption = "Add"}}),
      edits_(itemgrid, {{"qty", "", "Qty", ProductColumn::Kind::Number},
                        {"price", "", "Price", ProductColumn::Kind::Number},
                        {"discount", "", "Discount", ProductColumn::Kind::Number}}) {
    setTitle("Task Product Add");
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    // Ten rows per page.
    itemgrid.setPaging(web::DataGrid::Paging::Pages, {10});
    // The row key is the item code given to addRow in LoadItemGrid, so AddProduct receives the
    // code; its result is not used here.
    itemgrid.onColumnClick("btnadd", [this](const std::string& code) { AddProduct(code); });
}

web::Html Tcrmtaskproductadd::tolvtemplatesUnknownTag(const std::string& upperName) {
    auto& task = UserSession().tblTasks;
    // With no task open, ACCOUNTNAME falls through to the empty text.
    if (upperName == "ACCOUNTNAME" && task.active())
        return web::Html(GetAccountName(task["ACCOUNT"].asString(), task["CONTACTTYPE"].asInteger()));
    if (upperName == "PRODUCTLIST") return RenderProductList();
    return {};
}

void Tcrmtaskproductadd::btnsearchproductClick() {
    // The search terms are kept in search_ so RenderProductList can use the item code later.
    search_.take(edtproductsearch.text(), edtitemcode.text());
    LoadItemGrid();
}

void Tcrmtaskproductadd::LoadItemGrid() {
    data::Query q;
    // When start declines the search, nothing below runs: the decimals are not set and no rows are
    // added.
    if (!search_.start(edits_, q)) return;

    auto& s = UserSession();
    auto& task = s.tblTasks;
    const int type = TaskAccountType(task);
    const std::string account = task.active() ? task["ACCOUNT"].asString() : std::string();
    const int sellingDecimals = GetPastelDecimals(kSellingDecimals);
    // Quantity and price cells take their decimals from the accounting settings; discount gets
    // none here.
    edits_.setDecimals({{"qty", GetPastelDecimals(kQuantityDecimals)}, {"price", sellingDecimals}});
    ItemPriceProposal proposal(type, account, EntryDateOf(task));
    for (; !q.eof(); q.next()) {
        const std::string code = Poco::trim(q["ItemCode"].asString());
        double discount = 0;
        const auto proposed = proposal(code, discount);   // other account types get no proposal
        // The proposed price is written with the selling decimals. With no proposal the cell shows
        // "0", which AddProduct takes as "look the price up" for customers and prospects.
        const std::string price = proposed ? FixedText(*proposed, sellingDecimals) : std::string();
        itemgrid.addRow(code)
            .cell("Item", code)
            .markup("Details", ItemDetailsMarkup(code, q["Description"].asString()))
            .cell("qty", "1")
            .cell("price", price.empty() ? "0" : price)
            .cell("discount", "0");
    }
    // One warning after all rows, only when the proposal reports items it had no price for.
    if (const std::string warning = proposal.MissingPriceWarning(); !warning.empty())
        showMessage(web::Html(warning), web::MessageKind::Warning);
}

bool Tcrmtaskproductadd::AddProduct(const std::string& itemCode) {
    auto& s = UserSession();
    auto& products = s.tblTaskProduct;
    try {
        // A blank code is refused silently, without a message.
        if (Poco::trim(itemCode).empty()) return false;
        if (!s.tblTasks.active()) throw web::UserError("No task is open.");
        // A cell whose last edit was refused shows the earlier value: it is not taken for the new one.
        const double qty = edits_.number(itemCode, "qty");
        // Both values are read before the row is appended, so a read that throws leaves no new
        // row.
        const double typed = edits_.number(itemCode, "price");
        // The query is opened on first use.
        if (!products.active()) products.open();
        products.append();
        CancelRowOnFailure(products, [&] {   // no half product stays pending
            products["PRDCODE"] = itemCode;
            products["PRDDETAILS"] = GetItemDescription(itemCode);
            products["PRDQTY"] = qty;
            products["PRDUOM"] = GetItemUnitSize(itemCode);
            const int type = TaskAccountType(s.tblTasks);
            if (type == kCustomer) {
                double price = typed, discount = 0;
                bool found = false;
                // A typed price of 0 means "look it up". For a customer with typed 0 and qty 3,
                // the price comes from GetCustomerItemPrice with the user's store, the task's
                // account, its entry date and that quantity. A typed 15 is kept. The discount and
                // found outputs are not written to the row.
                if (price == 0)
                    price = GetCustomerItemPrice(itemCode, GetUserStore(), s.tblTasks["ACCOUNT"].asString(),
                                                 EntryDateOf(s.tblTasks), qty, discount, found);
                products["PRDPRICE"] = price;
            } else if (type == kProspect) {
                // A nonzero typed price wins; otherwise the item's price in the default price
                // regime is used.
                products["PRDPRICE"] = typed != 0 ? typed
                                                  : GetRegimePrice(itemCode, products["STORE"].asString(), GetDefaultPriceRegime());
            } else {
                products["PRDPRICE"] = typed;   // no price proposal for other account types
            }
            products.post();
        });
    } catch (const std::exception& e) {
        // The log gets e.what(); the user sees only FailureReason's text.
        Poco::Logger::get("Tcrmtaskproductadd").warning("Item %s not added: %s", itemCode, std::string(e.what()));
        // When the database cannot be reached, the message is kNothingSavedText instead.
        showMessage(web::Html(SaveFailureText(e, "The product was not added: " + FailureReason(e))), web::MessageKind::Error);
        return false;
    }
    // Shown only after the post succeeded.
    alert("Product has been added");
    return true;
}

web::Html Tcrmtaskproductadd::RenderProductList() {
    // Uses the item code of the last search.
    return RenderLocatedInventory(search_.FItemcode);
}

void Tcrmtaskproductadd::btnReturnClick() { MoveToPage<Tcrmtaskproduct>(); }

/*
 * Lists every product of the session's current task with its quantity and total value, and deletes
 * one after a confirmed "Del". Rows are keyed by PRDID, so the button hands the product id to
 * DeleteProduct. DeleteProduct locates that id in tblTaskProduct, deletes the row and refills the
 * grid through FillDeleteGrid, which the constructor also calls.
 */
#include "activitypages/task_product_del_page.h"

#include "activitypages/product_grid.h"
#include "activitypages/task_product_page.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/rounding.h"
#include "platform/data/query.h"
#include "platform/web/http/response.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/Logger.h>

Tcrmtaskproductdel::Tcrmtaskproductdel(web::PageContext& ctx)
    : ClassicPage(ctx, "crmtaskproductdel.html"),
      itemgrid(this, "itemgrid",
               {{.field = "Item", .title = "Item", .sortable = false},
                {.field = "Details", .title = "Details", .sortable = false},
                {.field = "qty", .title = "Qty", .kind = web::GridColumn::Kind::Number, .sortable = false},
                {.field = "total", .title = "Total Value", .kind = web::GridColumn::Kind::Number, .sortable = false},
                {.field = "del", .title = "", .kind = web::GridColumn::Kind::Button, .sortable = false, .caption = "Del"}}) {
    setTitle("Task Product Delete");
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    // Ten rows per page.
    itemgrid.setPaging(web::DataGrid::Paging::Pages, {10});
    itemgrid.onColumnClick("del", [this](const std::string& id) {
        // The deletion runs only if the user agrees. The id is captured by value because the
        // callback runs after this handler has returned.
        confirm("Delete this product?", [this, id] { DeleteProduct(id); });
    });
    // A session that is not logged in gets no rows; the guard redirects it when the page renders.
    if (UserSession().Loggedin) FillDeleteGrid();
}

web::Html Tcrmtaskproductdel::tolvtemplatesUnknownTag(const std::string& upperName) {
    auto& task = UserSession().tblTasks;
    if (upperName == "ACCOUNTNAME" && task.active())
        return web::Html(GetAccountName(task["ACCOUNT"].asString(), task["CONTACTTYPE"].asInteger()));
    return {};
}

void Tcrmtaskproductdel::FillDeleteGrid() {
    // Cleared first so a refill after a delete does not repeat rows. With no task open the grid
    // stays empty.
    itemgrid.clearRows();
    auto& s = UserSession();
    if (!s.tblTasks.active()) return;
    auto& products = s.tblTaskProduct;
    if (!products.active()) products.open();
    const int qtyDecimals = GetPastelDecimals(kQuantityDecimals);
    // Starts from first() because earlier use may have left the query positioned anywhere.
    for (products.first(); !products.eof(); products.next()) {
        itemgrid.addRow(products["PRDID"].asString())
            .cell("Item", products["PRDCODE"].asString())
            .cell("Details", products["PRDDETAILS"].asString())
            .cell("qty", FormatFixed(products["PRDQTY"].asDouble(), qtyDecimals))
            .cell("total", FormatFixed(ExtendedPrice(products["PRDQTY"].asDouble(), products["PRDPRICE"].asDouble()).toDouble(), 2));
    }
}

bool Tcrmtaskproductdel::DeleteProduct(const std::string& productId) {
    auto& products = UserSession().tblTaskProduct;
    try {
        // The query holds only this task's products.
        if (!products.active() || !products.locate("PRDID", productId)) return false;
        CancelRowOnFailure(products, [&] { products.deleteRecord(); });
    } catch (const std::exception& e) {
        Poco::Logger::get("Tcrmtaskproductdel").warning("Product %s not deleted: %s", productId, std::string(e.what()));
        showMessage(web::Html(SaveFailureText(e, "The product was not deleted: " + FailureReason(e))), web::MessageKind::Error);
        // While the database cannot be reached the grid stays as the user saw it.
        if (!web::Response::unreachable(e)) FillDeleteGrid();
        return false;
    }
    // Reread so the deleted row disappears.
    FillDeleteGrid();
    return true;
}

void Tcrmtaskproductdel::btnReturnClick() { MoveToPage<Tcrmtaskproduct>(); }

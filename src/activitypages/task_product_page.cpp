/*
 * Shows and edits the products of the session's current task. renderitems settles any pending
 * product row, reopens tblTaskProduct, and rebuilds itemgrid, edits_, the running total pageTotal_
 * and productCount_. The constructor, btncreatesaleClick and ApplyChanges call it, ApplyChanges
 * only after its writes reached the database, so the grid follows the stored rows. The "Create
 * sales opp" button depends on productCount_ and LinkedToOpportunity. Messages appear in
 * lblmessage until tmmessage hides them.
 */
#include "activitypages/task_product_page.h"

#include "accountpages/account_list_page.h"
#include "activitypages/opportunity_from_products.h"
#include "activitypages/task_edit_page.h"
#include "activitypages/task_product_add_page.h"
#include "activitypages/task_product_del_page.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/rounding.h"
#include "platform/data/query.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <optional>
#include <vector>

namespace {

constexpr size_t kDetailsLength = 40;
// Maps grid fields to product fields. Code and total are not listed, so those columns are not
// written back; details get a length of 40.
const std::vector<ProductColumn> kEditColumns = {{"desc", "PRDDETAILS", "Details", ProductColumn::Kind::Text, kDetailsLength},
                                                 {"uom", "PRDUOM", "U.O.M"},
                                                 {"qty", "PRDQTY", "Qty", ProductColumn::Kind::Number},
                                                 {"price", "PRDPRICE", "Price", ProductColumn::Kind::Number}};

Poco::Logger& log() { return Poco::Logger::get("Tcrmtaskproduct"); }

}  // namespace

Tcrmtaskproduct::Tcrmtaskproduct(web::PageContext& ctx)
    : ClassicPage(ctx, "crmtaskproduct.html"),
      itemgrid(this, "itemgrid",
               {{.field = "product", .title = "Code", .sortable = false},
                {.field = "desc", .title = "Details", .sortable = false, .editable = true},
                {.field = "uom", .title = "U.O.M", .sortable = false, .editable = true},
                {.field = "qty", .title = "Qty", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "price", .title = "Price", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "total", .title = "Total", .kind = web::GridColumn::Kind::Number, .sortable = false, .total = true}}),
      edits_(itemgrid, kEditColumns) {
    setTitle("Task Products");
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    // The totals row gets one value: pageTotal_ from the last renderitems, with 2 decimals.
    itemgrid.onTotals([this] { return std::vector<std::optional<std::string>>{FormatFixed(pageTotal_.toDouble(), 2)}; });
    // All products on one page.
    itemgrid.setPaging(web::DataGrid::Paging::None);
    btnpost.setHint("Press to update grid values");
    // Hidden until ShowMessage.
    lblmessage.setVisible(false);
    // A session that is not logged in loads nothing; the guard redirects it at render.
    if (!UserSession().Loggedin) return;
    renderitems();
    // Offered while the task has products and no opportunity yet; otherwise say why not.
    const bool canCreate = !LinkedToOpportunity() && productCount_ > 0;
    btncreatesale.setEnabled(canCreate);
    if (!canCreate) ShowMessage("A sales opportunity already linked or you have no products assigned");
}

web::Html Tcrmtaskproduct::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "ACCOUNTNAME") {
        auto& s = UserSession();
        // Uses the session's CustomerNo and ContactType, not the task's ACCOUNT fields.
        return web::Html(GetAccountName(s.CustomerNo, s.ContactType));
    }
    return {};
}

bool Tcrmtaskproduct::LinkedToOpportunity() const {
    auto& task = UserSession().tblTasks;
    // An OPPID of blanks only counts as not linked.
    return task.active() && !Poco::trim(task["OPPID"].asString()).empty();
}

void Tcrmtaskproduct::renderitems() {
    itemgrid.clearRows();
    edits_.clear();
    pageTotal_ = {};
    // Everything is reset first, so with no task the page shows no rows, a zero total and a zero
    // count.
    productCount_ = 0;
    auto& s = UserSession();
    auto& products = s.tblTaskProduct;
    if (!s.tblTasks.active()) {
        // With no task, the create button is hidden.
        btncreatesale.setVisible(false);
        return;
    }
    // A pending row is posted or dropped before the close, and the reopen rereads the products.
    records::postOrDrop(products, "a product of the task");
    products.close();
    products.open();
    const int qtyDecimals = GetPastelDecimals(kQuantityDecimals), sellingDecimals = GetPastelDecimals(kSellingDecimals);
    edits_.setDecimals({{"qty", qtyDecimals}, {"price", sellingDecimals}});
    for (products.first(); !products.eof(); products.next()) {
        // Per row, ExtendedPrice of quantity and price, summed as a Decimal. Rows show it with
        // selling decimals, while the totals row uses 2.
        const numbers::Decimal total = ExtendedPrice(products["PRDQTY"].asDouble(), products["PRDPRICE"].asDouble());
        pageTotal_ = pageTotal_ + total;
        ++productCount_;
        itemgrid.addRow(products["PRDID"].asString())
            .cell("product", products["PRDCODE"].asString())
            .cell("desc", products["PRDDETAILS"].asString())
            .cell("uom", products["PRDUOM"].asString())
            .cell("qty", FixedText(products["PRDQTY"].asDouble(), qtyDecimals))
            .cell("price", FixedText(products["PRDPRICE"].asDouble(), sellingDecimals))
            .cell("total", FormatFixed(total.toDouble(), sellingDecimals));
    }
    // Visible only with at least one product and no linked opportunity.
    btncreatesale.setVisible(productCount_ > 0 && !LinkedToOpportunity());
}

bool Tcrmtaskproduct::ApplyChanges() {
    auto& products = UserSession().tblTaskProduct;
    // Only the task's own products are in the query, and only keys the grid showed arrive.
    const auto written = edits_.writeEdits(products, "PRDID", [&] { products.post(); },
                                           [this](const std::string& key, const std::exception& e) {
                                               return edits_.value(key, "product") + ": " + FailureReason(e);
                                           });
    // While the database cannot be reached the grid keeps what the user typed, for the next Save.
    if (written.unreached > 0) {
        // If all rows were unreached (3 of 3), only kNothingSavedText is shown; if 1 of 3, the
        // failure list is shown. Either way the method returns before renderitems, so typed values
        // stay.
        showMessage(web::Html(written.unreached == written.rows ? kNothingSavedText : "Some products were not changed:\r\n" + written.failures),
                    web::MessageKind::Error);
        return false;
    }
    // Rereads after reached writes, so refused products show their stored values again.
    renderitems();
    if (written.failures.empty()) return true;
    showMessage(web::Html("Some products were not changed:\r\n" + written.failures), web::MessageKind::Error);
    return false;
}

void Tcrmtaskproduct::btncreatesaleClick() {
    try {
        const CreatedOpportunity created = CreateOpportunityFromTaskProducts();
        // No message when nothing was created.
        if (created.created()) ShowMessage("Sales opportunity has been created - " + created.reference);
    } catch (const std::exception& e) {
        log().warning("No sales opportunity was created: %s", std::string(e.what()));
        ShowMessage("Failed to create sales opportunity: " + FailureReason(e));
    }
    // Runs after success or failure, so the grid and the button's visibility follow the task's new
    // state.
    renderitems();
}

void Tcrmtaskproduct::ShowMessage(const std::string& text) {
    lblmessage.setText(text);
    lblmessage.setVisible(true);
    // The timer hides the label after 10 seconds.
    tmmessage.start();
}

void Tcrmtaskproduct::tmmessageAsyncTimer() {
    // Stopped so it fires once per message.
    tmmessage.stop();
    lblmessage.setVisible(false);
}

void Tcrmtaskproduct::btnReturnClick() {
    auto& products = UserSession().tblTaskProduct;
    // The pending row is settled before the close. The query is reopened only while a task is
    // open, for the task edit page.
    records::postOrDrop(products, "a product of the task");
    products.close();
    if (UserSession().tblTasks.active()) products.open();
    MoveToPage<Tcrmtaskmaint>();
}

void Tcrmtaskproduct::btnaddClick() { MoveToPage<Tcrmtaskproductadd>(); }

void Tcrmtaskproduct::btndeleteClick() { MoveToPage<Tcrmtaskproductdel>(); }

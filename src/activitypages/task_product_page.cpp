#include "activitypages/task_product_page.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_text.h"
#include "activitypages/opportunity_from_products.h"
#include "activitypages/task_edit_page.h"
#include "activitypages/task_product_add_page.h"
#include "activitypages/task_product_del_page.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/rounding.h"
#include "platform/data/query.h"
#include "session/record_queries.h"
#include "session/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <optional>
#include <vector>

namespace {

struct EditColumn {
    const char* column;  // the grid's
    const char* field;   // the product's
    const char* title;
    bool number;
};
constexpr EditColumn kEditColumns[] = {{"desc", "PRDDETAILS", "Details", false},
                                       {"uom", "PRDUOM", "U.O.M", false},
                                       {"qty", "PRDQTY", "Qty", true},
                                       {"price", "PRDPRICE", "Price", true}};
constexpr size_t kDetailsLength = 40;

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
                {.field = "total", .title = "Total", .kind = web::GridColumn::Kind::Number, .sortable = false, .total = true}}) {
    setTitle("Task Products");
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    edits_.attach(itemgrid, [](const std::string& column, const std::string& value) {
        for (const auto& c : kEditColumns)
            if (column == c.column) {
                if (c.number) NumberOf(value, c.title);
                else if (LeftChars(value, kDetailsLength) != value)
                    throw web::UserError(std::string(c.title) + ": at most 40 characters.");
            }
    });
    itemgrid.onTotals([this] { return std::vector<std::optional<std::string>>{FormatFixed(pageTotal_, 2)}; });
    itemgrid.setPaging(web::DataGrid::Paging::None);
    btnpost.setHint("Press to update grid values");
    lblmessage.setVisible(false);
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
        return web::Html(GetAccountName(s.CustomerNo, s.ContactType));
    }
    return {};
}

bool Tcrmtaskproduct::LinkedToOpportunity() const {
    auto& task = UserSession().tblTasks;
    return task.active() && !Poco::trim(task["OPPID"].asString()).empty();
}

void Tcrmtaskproduct::renderitems() {
    itemgrid.clearRows();
    edits_.clear();
    pageTotal_ = 0;
    productCount_ = 0;
    auto& s = UserSession();
    auto& products = s.tblTaskProduct;
    if (!s.tblTasks.active()) {
        btncreatesale.setVisible(false);
        return;
    }
    records::postOrDrop(products, "a product of the task");
    products.close();
    products.open();
    const int qtyDecimals = GetPastelDecimals(kQuantityDecimals), sellingDecimals = GetPastelDecimals(kSellingDecimals);
    for (products.first(); !products.eof(); products.next()) {
        const double total = products["TOTALPRICE"].asDouble();
        pageTotal_ += total;
        ++productCount_;
        itemgrid.addRow(products["PRDID"].asString())
            .cell("product", products["PRDCODE"].asString())
            .cell("desc", products["PRDDETAILS"].asString())
            .cell("uom", products["PRDUOM"].asString())
            .cell("qty", FixedText(products["PRDQTY"].asDouble(), qtyDecimals))
            .cell("price", FixedText(products["PRDPRICE"].asDouble(), sellingDecimals))
            .cell("total", FormatFixed(total, sellingDecimals));
    }
    btncreatesale.setVisible(productCount_ > 0 && !LinkedToOpportunity());
}

bool Tcrmtaskproduct::ApplyChanges() {
    auto& products = UserSession().tblTaskProduct;
    std::vector<std::string> keys;
    for (const auto& row : itemgrid.rows())
        if (edits_.rowEdited(row.key)) keys.push_back(row.key);
    std::string failures;
    for (const std::string& key : keys) {
        try {
            // Only the task's own products are in the query, and only keys the grid showed arrive.
            if (!products.active() || !products.locate("PRDID", key)) continue;
            if (!products.editing()) products.edit();
            // Only what was edited: the cells show rounded numbers.
            for (const auto& c : kEditColumns) {
                if (!edits_.edited(key, c.column)) continue;
                const std::string text = edits_.value(key, c.column);
                if (c.number) products[c.field] = NumberOf(text, c.title);
                else products[c.field] = text;
            }
            products.post();
        } catch (const std::exception& e) {
            if (products.editing()) products.cancel();   // the product keeps its stored values
            log().warning("Product %s not changed: %s", key, std::string(e.what()));
            failures += edits_.value(key, "product") + ": " + e.what() + "\n";
        }
    }
    renderitems();
    if (failures.empty()) return true;
    showMessage(web::Html("Some products were not changed:\r\n" + failures), web::MessageKind::Error);
    return false;
}

void Tcrmtaskproduct::btncreatesaleClick() {
    try {
        const CreatedOpportunity created = CreateOpportunityFromTaskProducts();
        if (created.created()) ShowMessage("Sales opportunity has been created - " + created.reference);
    } catch (const std::exception& e) {
        log().warning("No sales opportunity was created: %s", std::string(e.what()));
        ShowMessage(std::string("Failed to create sales opportunity: ") + e.what());
    }
    renderitems();
}

void Tcrmtaskproduct::ShowMessage(const std::string& text) {
    lblmessage.setText(text);
    lblmessage.setVisible(true);
    tmmessage.start();
}

void Tcrmtaskproduct::tmmessageAsyncTimer() {
    tmmessage.stop();
    lblmessage.setVisible(false);
}

void Tcrmtaskproduct::btnReturnClick() {
    auto& products = UserSession().tblTaskProduct;
    records::postOrDrop(products, "a product of the task");
    products.close();
    if (UserSession().tblTasks.active()) products.open();
    MoveToPage<Tcrmtaskmaint>();
}

void Tcrmtaskproduct::btnaddClick() { MoveToPage<Tcrmtaskproductadd>(); }

void Tcrmtaskproduct::btndeleteClick() { MoveToPage<Tcrmtaskproductdel>(); }

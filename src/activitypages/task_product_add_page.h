#pragma once
// Adds items of the accounting inventory to the session's current task as products: the items are
// searched by description and item code; each located item is offered with a quantity and the
// price for the task's account, which the user may change before "Add".
#include "activitypages/crm_sales_opp_line_page.h"
#include "corepages/classic_page.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"

#include <string>

class Tcrmtaskproductadd : public ClassicPage {
public:
    explicit Tcrmtaskproductadd(web::PageContext& ctx);

    void LoadItemGrid();
    web::Html RenderProductList();
    // Adds the item of a grid row as a product of the task; false (with the reason shown) when it
    // was not added.
    bool AddProduct(const std::string& itemCode);

private:
    web::Edit edtproductsearch{this, "edtproductsearch"};
    web::Edit edtitemcode{this, "edtitemcode"};
    web::Button btnsearchproduct{this, "btnsearchproduct", "Search", [this] { btnsearchproductClick(); }};
    web::Button btnReturn{this, "btnReturn", "Return", [this] { btnReturnClick(); }};
    web::DataGrid itemgrid;
    ProductGrid edits_;
    ItemSearch search_;   // FSearch, FItemcode

    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
    void btnsearchproductClick();
    void btnReturnClick();
};

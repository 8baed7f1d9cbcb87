#pragma once
// Adds item lines to the current opportunity: the accounting inventory is searched by
// description and item code; each located item is offered with a quantity, the account's price
// and discount, which the user may change before "Add".
#include "activitypages/crm_sales_opp_line_page.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"

#include <string>

class Tcrmsalesoppadditem : public OppLinePage {
public:
    explicit Tcrmsalesoppadditem(web::PageContext& ctx);

    void LoadItemGrid();
    web::Html RenderProductList();
    // Adds the item of a grid row as a line; false (with the reason shown) when it was not added.
    // When the line took another discount than the one typed, the message says which.
    bool AddItemLine(const std::string& itemCode);

private:
    web::Edit edtproductsearch{this, "edtproductsearch"};
    web::Edit edtitemcode{this, "edtitemcode"};
    web::Button btnsearchproduct{this, "btnsearchproduct", "Search", [this] { btnsearchproductClick(); }};
    web::DataGrid itemgrid;
    ProductGrid edits_;
    ItemSearch search_;   // FSearch, FItemcode

    void btnsearchproductClick();
    // What the added message says of a line that took `taken` where `typed` was typed (empty
    // when they agree).
    static std::string TakenDiscountNote(const std::string& itemCode, double typed, double taken);
    web::Html pageTag(const std::string& upperName) override;
};

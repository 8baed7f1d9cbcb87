#pragma once
// Adds general-ledger lines to the current opportunity: ledger accounts are searched by
// description; each is offered with its description and a price to change before "Add".
#include "activitypages/crm_sales_opp_line_page.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"

#include <string>

class Tcrmsalesoppgl : public OppLinePage {
public:
    explicit Tcrmsalesoppgl(web::PageContext& ctx);

    void LoadGLGrid();
    // Adds the ledger account of a grid row as a line; false (with the reason shown) on failure.
    bool AddGLLine(const std::string& account);

private:
    web::Edit edtproductsearch{this, "edtproductsearch"};
    web::Button btnsearchproduct{this, "btnsearchproduct", "Search", [this] { btnsearchproductClick(); }};
    web::DataGrid itemgrid;
    ProductGrid edits_;
    std::string FSearch;

    void btnsearchproductClick();
};

#pragma once
// Deletes products of the session's current task: every product with its value and a "Del" button.
#include "corepages/classic_page.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"

#include <string>

class Tcrmtaskproductdel : public ClassicPage {
public:
    explicit Tcrmtaskproductdel(web::PageContext& ctx);

    void FillDeleteGrid();
    // Deletes the product with this key (one the grid shows, so one of this task's); false, with
    // the reason shown, on failure.
    bool DeleteProduct(const std::string& productId);

private:
    web::DataGrid itemgrid;
    web::Button btnReturn{this, "btnReturn", "Return", [this] { btnReturnClick(); }};

    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
    void btnReturnClick();
};

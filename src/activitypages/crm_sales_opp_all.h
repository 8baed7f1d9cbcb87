#pragma once
// Edits every line of the current opportunity at once: sequence, details, quantity, price and
// discount, applied together.
#include "activitypages/crm_sales_opp_line_page.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"
#include "platform/numbers/decimal.h"

#include <string>

class Tcrmsalesoppall : public OppLinePage {
public:
    explicit Tcrmsalesoppall(web::PageContext& ctx);

    void renderItems();
    // Writes the edited cells into their lines, each line posted on its own. Lines whose values
    // are refused keep their stored values and are named in the message; false when there was one.
    bool ApplyChanges();
    ProductGrid& edits() { return edits_; }

private:
    web::DataGrid itemgrid;
    web::Button btnpost{this, "btnpost", "Apply changes", [this] { btnpostClick(); }};
    ProductGrid edits_;
    numbers::Decimal pageTotal_;  // the lines' values, summed exactly

    void btnpostClick();
    void btnReturnClick() override;
};

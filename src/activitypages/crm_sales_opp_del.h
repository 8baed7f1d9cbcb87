#pragma once
// Deletes lines of the current opportunity: every line with its value and a "Del" button.
#include "activitypages/crm_sales_opp_line_page.h"
#include "platform/web/controls/data_grid.h"

class Tcrmsalesoppdel : public OppLinePage {
public:
    explicit Tcrmsalesoppdel(web::PageContext& ctx);

    void FillDeleteGrid();
    // Deletes the line with this key (one the grid shows); false, with the reason shown, on failure.
    bool DeleteLine(const std::string& lineId);

private:
    web::DataGrid itemgrid;

    void btnReturnClick() override;
};

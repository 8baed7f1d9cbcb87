#pragma once
// The customer budget report: monthly budget and actual figures of a range of customers and
// items for the user's sales representative code, printed as a PDF download. An item search
// fills the item range.
#include "corepages/classic_page.h"
#include "platform/data/query.h"
#include "platform/web/controls/choice.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/files.h"

#include <string>
#include <utility>
#include <vector>

class Tcrmbudgetreport : public ClassicPage {
public:
    explicit Tcrmbudgetreport(web::PageContext& ctx);

    void onCreate() override;

    static constexpr size_t kItemRowsPerPage = 10;

    // The rows of the last item search: item code and description, trimmed.
    const std::vector<std::pair<std::string, std::string>>& itemRows() const { return FItems; }

private:
    web::Edit edtcustomerstart{this, "edtcustomerstart"};
    web::Edit edtcustomerend{this, "edtcustomerend"};
    web::Edit edtproductstart{this, "edtproductstart"};
    web::Edit edtproductend{this, "edtproductend", "ZZZZZZZZZZZZZZ"};
    web::ComboBox cbvalues{this, "cbvalues"};
    web::Edit edtproductsearch{this, "edtproductsearch"};
    web::Button btnsearchproduct{this, "btnsearchproduct", "Search", [this] { btnsearchproductClick(); }};
    web::ClickGrid itemgrid{this, "itemgrid"};
    web::Button btnreport{this, "btnreport", "Get report", [this] { btnreportClick(); }, web::Button::Mode::Async};
    web::Button btnreturn{this, "btnreturn", "Return", [this] { btnreturnClick(); }};
    StandardButtons buttons{this};
    web::FileDownload download{this, "download"};

    data::Query fibReport;
    std::string FSearch;
    std::vector<std::pair<std::string, std::string>> FItems;
    size_t FItemPage = 0;   // the page of the item grid shown, 10 rows a page

    web::Html tolvtemplatesUnknownTag(const std::string& tag) override;
    void RenderItemGrid();
    void btnsearchproductClick();
    void btnreportClick();
    void btnreturnClick();
};

#pragma once
// The products of the session's current task (tblTaskProduct) in an editable grid: details, unit,
// quantity and price changed together by "Apply changes"; the ways to add and delete products;
// and a sales opportunity made from them ("Create sales opp"), offered while the task has products
// and no opportunity yet. The task itself stays open and unsaved for the task edit page.
#include "activitypages/crm_sales_opp_line_page.h"
#include "corepages/classic_page.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_grid.h"

#include <string>

class Tcrmtaskproduct : public ClassicPage {
public:
    explicit Tcrmtaskproduct(web::PageContext& ctx);

    void renderitems();
    // Writes the edited cells into their products, each posted on its own. Products whose values
    // are refused keep their stored values and are named in the message; false when there was one.
    bool ApplyChanges();
    // Creates the opportunity and shows the result for 10 seconds.
    void btncreatesaleClick();

private:
    web::DataGrid itemgrid;
    web::Button btnReturn{this, "btnReturn", "Return", [this] { btnReturnClick(); }};
    web::Button btnpost{this, "btnpost", "Apply changes", [this] { ApplyChanges(); }};
    web::Button btnadd{this, "btnadd", "Add products", [this] { btnaddClick(); }};
    web::Button btndelete{this, "btndelete", "Delete products", [this] { btndeleteClick(); }};
    web::Button btncreatesale{this, "btncreatesale", "Create sales opp", [this] { btncreatesaleClick(); }};
    web::Label lblmessage{this, "lblmessage", "Creation results "};
    web::Timer tmmessage{this, "tmmessage", 10000, [this] { tmmessageAsyncTimer(); }};
    ProductGrid edits_;
    numbers::Decimal pageTotal_;
    int productCount_ = 0;

    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
    bool LinkedToOpportunity() const;
    void ShowMessage(const std::string& text);
    void tmmessageAsyncTimer();
    void btnReturnClick();
    void btnaddClick();
    void btndeleteClick();
};

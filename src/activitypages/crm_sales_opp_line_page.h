#pragma once
// What the opportunity's line pages share: the way back to the entry page, the tag
// "ACCOUNTNAME", and adding a line to the session's current opportunity. Their editable grids are
// product grids (product_grid.h).
#include "activitypages/product_grid.h"
#include "corepages/classic_page.h"
#include "platform/web/controls/data_grid.h"

#include <functional>
#include <string>

namespace data {
class Query;
}

class OppLinePage : public ClassicPage {
protected:
    OppLinePage(web::PageContext& ctx, const char* templateFile, bool answersAccountName = true);

    web::Button btnReturn{this, "btnReturn", "Return", [this] { btnReturnClick(); }};
    // What a new line's discount will be, where the page shows no discount of its own to see.
    web::Label lblDiscount{this, "lblDiscount"};

    // Shows lblDiscount with `note` and the customer's discount when a new line of the current
    // opportunity takes one (`note` ends where the percentage follows); hides it otherwise.
    void ShowNewLineDiscount(const std::string& note);

    virtual void btnReturnClick();
    // The page's own tags besides "ACCOUNTNAME".
    virtual web::Html pageTag(const std::string&) { return {}; }

private:
    bool answersAccountName_;
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) final;
};

// Appends a line to the session's current opportunity, lets `fill` write its fields and posts it
// (the session's line events give the defaults and the amounts). A failure cancels the half-made
// line and reaches the caller; without a current opportunity a web::UserError says so.
void AddOppLine(const std::function<void(data::Query& line)>& fill);

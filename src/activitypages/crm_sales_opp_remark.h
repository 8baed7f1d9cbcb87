#pragma once
// Adds a text to the current opportunity as remark lines of 40 characters each.
#include "activitypages/crm_sales_opp_line_page.h"
#include "platform/web/controls/controls.h"

#include <string>
#include <vector>

// The text cut into pieces of 40 characters (not bytes), from the start, blanks and line breaks
// kept; cutting stops when the rest is blank.
std::vector<std::string> RemarkPieces(const std::string& text);

class Tcrmsalesoppremark : public OppLinePage {
public:
    explicit Tcrmsalesoppremark(web::PageContext& ctx);

    // Adds the memo's text; false (with the reason shown) when a piece could not be stored.
    bool AddRemarks();

private:
    web::Memo edtremarks{this, "edtremarks"};
    web::Button btnremarks{this, "btnremarks", "Add Remarks", [this] { AddRemarks(); }};
};

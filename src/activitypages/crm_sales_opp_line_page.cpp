/*
 * Implements the base of the opportunity line pages and the free AddOppLine, which appends, fills
 * and posts one line of the session's current opportunity.
 */
#include "activitypages/crm_sales_opp_line_page.h"

#include "activitypages/crm_sales_opp_ent.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "platform/data/query.h"
#include "platform/web/pages/page.h"
#include "records/user_session.h"

OppLinePage::OppLinePage(web::PageContext& ctx, const char* templateFile, bool answersAccountName)
    : ClassicPage(ctx, templateFile), answersAccountName_(answersAccountName) {
    options().lockOnSubmit = true;
    options().renderInvisible = false;
}

void OppLinePage::ShowNewLineDiscount(const std::string& note) {
    const double discount = UserSession().NewOppLineDiscount();
    // For a discount of 0 the label is hidden and emptied; otherwise it shows note followed by the
    // discount with 2 decimals and " %.".
    lblDiscount.setVisible(discount != 0);
    lblDiscount.setText(discount != 0 ? note + FormatFixed(discount, 2) + " %." : std::string());
}

void OppLinePage::btnReturnClick() { MoveToPage<Tcrmsalesoppent>(); }

// This is final, so derived pages answer their tags through pageTag. ACCOUNTNAME reaches pageTag
// only when the page was built with answersAccountName false.
web::Html OppLinePage::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "ACCOUNTNAME" && answersAccountName_) return web::Html(CurrentOpportunityAccountName());
    return pageTag(upperName);
}

void AddOppLine(const std::function<void(data::Query&)>& fill) {
    auto& s = UserSession();
    // The header is checked before the line query is touched, so without an opportunity nothing is
    // appended.
    if (!s.tblOppHeader.active()) throw web::UserError("No sales opportunity is open.");
    auto& line = s.tblOppLine;
    if (!line.active()) line.open();
    line.append();
    // append comes before CancelRowOnFailure, so a throw from fill or from PostOppLine cancels
    // this very row and still reaches the caller.
    CancelRowOnFailure(line, [&] {
        fill(line);
        s.PostOppLine();
    });
}

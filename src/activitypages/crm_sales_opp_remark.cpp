/*
 * Cuts the memo's text into 40-character pieces and stores each one, in order, as a remark line of
 * the current opportunity through one AddOppLine call per piece. RemarkPieces does the cutting.
 * AddRemarks counts the stored pieces so that a failure part-way can report how many were added,
 * and it clears the memo only when every piece was stored.
 */
#include "activitypages/crm_sales_opp_remark.h"

#include "accountpages/account_list_page.h"
#include "platform/data/query.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

std::vector<std::string> RemarkPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string rest = text;
    // Only the rest is tested for blankness; pieces keep their blanks. For example, 90 characters
    // give pieces of 40, 40 and 10, and trailing blanks are dropped once they are all that
    // remains.
    while (!Poco::trim(rest).empty()) {
        std::string piece = LeftChars(rest, 40);
        // Erasing piece.size() bytes removes exactly what LeftChars returned, however many bytes
        // its characters take.
        rest.erase(0, piece.size());
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

Tcrmsalesoppremark::Tcrmsalesoppremark(web::PageContext& ctx)
    : OppLinePage(ctx, "crmsalesoppremark.html", false) {
    setTitle("Sales Opp - Remark");
    edtremarks.setAttribute("cols", "40");
    edtremarks.setAttribute("wrap", "virtual");
}

bool Tcrmsalesoppremark::AddRemarks() {
    const std::vector<std::string> pieces = RemarkPieces(edtremarks.text());
    // A blank memo adds nothing and returns false without a message.
    if (pieces.empty()) return false;
    size_t added = 0;
    try {
        for (const std::string& piece : pieces) {
            AddOppLine([&](data::Query& line) {
                line["LINETYPE"] = 7;
                line["PRODUCT"] = std::string();
                line["DESCRIPTION"] = piece;
                line["UNIT"] = std::string();
                line["QTY"] = 0;
                line["UNITPRICE"] = 0;
                line["STORE"] = std::string();
            });
            // The count rises only after AddOppLine returned, so it is the number of pieces
            // actually posted.
            ++added;
        }
    } catch (const std::exception& e) {
        Poco::Logger::get("Tcrmsalesoppremark").warning("Remark lines not added: %s", std::string(e.what()));
        // The pieces stored so far stay; the text stays in the memo.
        showMessage(web::Html(added == 0 ? SaveFailureText(e, "No remark line was added: " + FailureReason(e))
                                         : std::to_string(added) + " of " + std::to_string(pieces.size()) +
                                               " remark lines were added; the rest failed: " + FailureReason(e)),
                    web::MessageKind::Error);
        return false;
    }
    // The memo is emptied only here, after every piece was stored.
    edtremarks.setText({});
    alert("Remark lines have been added");
    return true;
}

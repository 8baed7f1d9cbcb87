#include "activitypages/crm_sales_opp_del.h"

#include "activitypages/crm_sales_opp_ent.h"
#include "library/display_formats.h"
#include "library/rounding.h"
#include "platform/data/query.h"
#include "platform/web/http/response.h"
#include "records/opportunity_amounts.h"
#include "records/user_session.h"

#include <Poco/Logger.h>

Tcrmsalesoppdel::Tcrmsalesoppdel(web::PageContext& ctx)
    : OppLinePage(ctx, "crmsalesoppdelline.html"),
      itemgrid(this, "itemgrid",
               {{.field = "Item", .title = "Item", .sortable = false},
                {.field = "Details", .title = "Details", .sortable = false},
                {.field = "qty", .title = "Qty", .kind = web::GridColumn::Kind::Number, .sortable = false},
                {.field = "total", .title = "Total Value", .kind = web::GridColumn::Kind::Number, .sortable = false},
                {.field = "del", .title = "", .kind = web::GridColumn::Kind::Button, .sortable = false, .caption = "Del"}}) {
    setTitle("Delete Sales Opportunity line");
    itemgrid.setPaging(web::DataGrid::Paging::Pages, {10});
    itemgrid.onColumnClick("del", [this](const std::string& id) {
        confirm("Delete this line?", [this, id] { DeleteLine(id); });
    });
    if (UserSession().Loggedin) FillDeleteGrid();
}

void Tcrmsalesoppdel::FillDeleteGrid() {
    itemgrid.clearRows();
    auto& s = UserSession();
    if (!s.tblOppHeader.active()) return;
    auto& lines = s.tblOppLine;
    if (!lines.active()) lines.open();
    const int qtyDecimals = GetPastelDecimals(0);
    for (lines.first(); !lines.eof(); lines.next()) {
        itemgrid.addRow(lines["ID"].asString())
            .cell("Item", lines["PRODUCT"].asString())
            .cell("Details", lines["DESCRIPTION"].asString())
            .cell("qty", FormatFixed(lines["QTY"].asDouble(), qtyDecimals))
            .cell("total", FormatFixed(OppLineValue(lines).toDouble(), 2));
    }
}

bool Tcrmsalesoppdel::DeleteLine(const std::string& lineId) {
    auto& s = UserSession();
    auto& lines = s.tblOppLine;
    try {
        if (!lines.active() || !lines.locate("ID", lineId)) return false;
        // with its matrix rows, the rest renumbered and the totals, in one transaction
        CancelRowOnFailure(lines, [&] { s.DeleteOppLine(); });
    } catch (const std::exception& e) {
        Poco::Logger::get("Tcrmsalesoppdel").warning("Line %s not deleted: %s", lineId, std::string(e.what()));
        showMessage(web::Html(SaveFailureText(e, "The line was not deleted: " + FailureReason(e))), web::MessageKind::Error);
        // While the database cannot be reached the grid stays as the user saw it.
        if (!web::Response::unreachable(e)) FillDeleteGrid();
        return false;
    }
    FillDeleteGrid();
    return true;
}

void Tcrmsalesoppdel::btnReturnClick() {
    auto& header = UserSession().tblOppHeader;
    if (!header.active()) header.open();
    MoveToPage<Tcrmsalesoppent>();
}

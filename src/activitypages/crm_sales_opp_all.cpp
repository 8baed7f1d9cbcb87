#include "activitypages/crm_sales_opp_all.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "library/display_formats.h"
#include "library/rounding.h"
#include "platform/data/query.h"
#include "records/opportunity_amounts.h"
#include "records/user_session.h"

#include <Poco/Logger.h>

#include <optional>
#include <vector>

namespace {
const std::vector<ProductColumn> kEditColumns = {{"lineorder", "LINENO", "Seq.", ProductColumn::Kind::Integer},
                                                 {"desc", "DESCRIPTION", "Details", ProductColumn::Kind::Text, 40},
                                                 LineQuantityColumn("qty", "QTY", "Qty"),
                                                 {"price", "FUNITPRICE", "Price", ProductColumn::Kind::Number},
                                                 LineDiscountColumn("disc", "DISCOUNT", "Disc %")};

}  // namespace

Tcrmsalesoppall::Tcrmsalesoppall(web::PageContext& ctx)
    : OppLinePage(ctx, "crmsalesoppedit.html"),
      itemgrid(this, "itemgrid",
               {{.field = "lineorder", .title = "Seq.", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "product", .title = "Code", .sortable = false},
                {.field = "desc", .title = "Details", .sortable = false, .editable = true},
                {.field = "qty", .title = "Qty", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "price", .title = "Price", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "disc", .title = "Disc %", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "total", .title = "Total", .kind = web::GridColumn::Kind::Number, .sortable = false, .total = true}}),
      edits_(itemgrid, kEditColumns) {
    itemgrid.onTotals([this] { return std::vector<std::optional<std::string>>{FormatFixed(pageTotal_.toDouble(), 2)}; });
    if (UserSession().Loggedin) renderItems();
}

void Tcrmsalesoppall::renderItems() {
    itemgrid.clearRows();
    edits_.clear();
    pageTotal_ = {};
    auto& s = UserSession();
    if (!s.tblOppHeader.active()) return;
    auto& lines = s.tblOppLine;
    if (lines.editing()) {
        try {
            UserSession().PostOppLine();
        } catch (const std::exception& e) {
            Poco::Logger::get("Tcrmsalesoppall").warning("A pending line could not be stored: %s", std::string(e.what()));
            lines.cancel();
        }
    }
    lines.close();
    lines.open();
    const int qtyDecimals = GetPastelDecimals(0), sellingDecimals = GetPastelDecimals(1);
    edits_.setDecimals({{"qty", qtyDecimals}, {"price", sellingDecimals}});
    for (lines.first(); !lines.eof(); lines.next()) {
        const numbers::Decimal total = OppLineValue(lines);
        pageTotal_ = pageTotal_ + total;
        itemgrid.addRow(lines["ID"].asString())
            .cell("lineorder", lines["LINENO"].asString())
            .cell("product", lines["PRODUCT"].asString())
            .cell("desc", lines["DESCRIPTION"].asString())
            .cell("qty", FixedText(lines["QTY"].asDouble(), qtyDecimals))
            .cell("price", FixedText(lines["FUNITPRICE"].asDouble(), sellingDecimals))
            .cell("disc", FixedText(lines["DISCOUNT"].asDouble(), 2))
            .cell("total", FormatFixed(total.toDouble(), 2));
    }
    itemgrid.setPaging(web::DataGrid::Paging::None);
}

bool Tcrmsalesoppall::ApplyChanges() {
    auto& lines = UserSession().tblOppLine;
    const auto written = edits_.writeEdits(lines, "ID", [] { UserSession().PostOppLine(); },
                                           [this](const std::string& key, const std::exception& e) {
                                               return "Line " + edits_.value(key, "lineorder") + ": " + FailureReason(e);
                                           });
    // While the database cannot be reached the grid keeps what the user typed, for the next Save.
    if (written.unreached > 0) {
        showMessage(web::Html(written.unreached == written.rows ? kNothingSavedText : "Some lines were not changed:\r\n" + written.failures),
                    web::MessageKind::Error);
        return false;
    }
    renderItems();
    if (written.failures.empty()) return true;
    showMessage(web::Html("Some lines were not changed:\r\n" + written.failures), web::MessageKind::Error);
    return false;
}

void Tcrmsalesoppall::btnpostClick() { ApplyChanges(); }

void Tcrmsalesoppall::btnReturnClick() {
    auto& lines = UserSession().tblOppLine;
    if (lines.active()) {
        lines.close();
        lines.open();
    }
    MoveToPage<Tcrmsalesoppent>();
}

#include "activitypages/crm_sales_opp_all.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "activitypages/crm_sales_opp_text.h"
#include "library/display_formats.h"
#include "library/rounding.h"
#include "platform/data/query.h"
#include "session/user_session.h"

#include <Poco/Logger.h>

#include <optional>
#include <vector>

namespace {
struct EditColumn {
    const char* column;  // the grid's
    const char* field;   // the line's
    const char* title;
    bool number;
};
constexpr EditColumn kEditColumns[] = {{"lineorder", "LINENO", "Seq.", true},
                                       {"desc", "DESCRIPTION", "Details", false},
                                       {"qty", "QTY", "Qty", true},
                                       {"price", "FUNITPRICE", "Price", true},
                                       {"disc", "DISCOUNT", "Disc %", true}};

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
                {.field = "total", .title = "Total", .kind = web::GridColumn::Kind::Number, .sortable = false, .total = true}}) {
    edits_.attach(itemgrid, [](const std::string& column, const std::string& value) {
        for (const auto& c : kEditColumns)
            if (column == c.column) {
                if (c.number) NumberOf(value, c.title);
                else if (LeftChars(value, 40) != value) throw web::UserError(std::string(c.title) + ": at most 40 characters.");
            }
    });
    itemgrid.onTotals([this] { return std::vector<std::optional<std::string>>{FormatFixed(pageTotal_, 2)}; });
    if (UserSession().Loggedin) renderItems();
}

void Tcrmsalesoppall::renderItems() {
    itemgrid.clearRows();
    edits_.clear();
    pageTotal_ = 0;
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
    for (lines.first(); !lines.eof(); lines.next()) {
        const double total = lines["FDISCVALUE"].asDouble();
        pageTotal_ += total;
        itemgrid.addRow(lines["ID"].asString())
            .cell("lineorder", lines["LINENO"].asString())
            .cell("product", lines["PRODUCT"].asString())
            .cell("desc", lines["DESCRIPTION"].asString())
            .cell("qty", FixedText(lines["QTY"].asDouble(), qtyDecimals))
            .cell("price", FixedText(lines["FUNITPRICE"].asDouble(), sellingDecimals))
            .cell("disc", FixedText(lines["DISCOUNT"].asDouble(), 2))
            .cell("total", FormatFixed(total, 2));
    }
    itemgrid.setPaging(web::DataGrid::Paging::None);
}

bool Tcrmsalesoppall::ApplyChanges() {
    auto& lines = UserSession().tblOppLine;
    std::vector<std::string> keys;
    for (const auto& row : itemgrid.rows())
        if (edits_.rowEdited(row.key)) keys.push_back(row.key);
    std::string failures;
    for (const std::string& key : keys) {
        try {
            if (!lines.active() || !lines.locate("ID", key)) continue;
            if (!lines.editing()) lines.edit();
            for (const auto& c : kEditColumns)
                if (edits_.edited(key, c.column)) lines[c.field] = edits_.value(key, c.column);
            UserSession().PostOppLine();
        } catch (const std::exception& e) {
            if (lines.editing()) lines.cancel();   // the line keeps its stored values
            Poco::Logger::get("Tcrmsalesoppall").warning("Line %s not changed: %s", key, std::string(e.what()));
            const std::string seq = edits_.value(key, "lineorder");
            failures += "Line " + seq + ": " + FailureReason(e) + "\n";
        }
    }
    renderItems();
    if (failures.empty()) return true;
    showMessage(web::Html("Some lines were not changed:\r\n" + failures), web::MessageKind::Error);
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

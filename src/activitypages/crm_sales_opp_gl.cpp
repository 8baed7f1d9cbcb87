/*
 * Searches the ledger accounts by description and lists them in a paged grid whose details and
 * price cells can be edited. The row's Add button turns that row into a line of the current
 * opportunity. The Search button stores its text in FSearch, and LoadGLGrid takes and empties it,
 * so a second reload without a new search shows an empty grid. AddGLLine reads the row's edited
 * values through edits_ and refuses a blank description, a zero price, or a price that comes to 0
 * in the home currency. It hands the rest to AddOppLine and reports any failure on the page.
 */
#include "activitypages/crm_sales_opp_gl.h"

#include "accountpages/account_list_page.h"
#include "library/prices_tax.h"
#include "library/rounding.h"
#include "library/sql_text.h"
#include "records/opportunity_amounts.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <utility>

namespace {
namespace sql {
// DESCRIPTION is bound as a LIKE pattern with backslash as its escape character; rows come back
// ordered by description.
constexpr const char* ledgerSearch =
    "SELECT AccNumber, AccDesc from Ledgermaster where AccDesc like :DESCRIPTION ESCAPE '\\' order by AccDesc";
}
}  // namespace

// Each grid row is keyed by its ledger account number, and edits_ wraps the same grid so the desc
// and price cells can be read back per row.
Tcrmsalesoppgl::Tcrmsalesoppgl(web::PageContext& ctx)
    : OppLinePage(ctx, "crmsalesoppgl.html"),
      itemgrid(this, "itemgrid",
               {{.field = "glcode", .title = "GL", .sortable = false},
                {.field = "desc", .title = "Details", .sortable = false, .editable = true},
                {.field = "price", .title = "Price", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "btnadd", .title = "", .kind = web::GridColumn::Kind::Button, .sortable = false, .caption = "Add"}}),
      edits_(itemgrid, {{"desc", "", "Details", ProductColumn::Kind::Text, 40}, {"price", "", "Price", ProductColumn::Kind::Number}}) {
    itemgrid.setPaging(web::DataGrid::Paging::Pages, {10});
    // The clicked row's key, the trimmed account number that LoadGLGrid gave addRow, arrives here
    // as account.
    itemgrid.onColumnClick("btnadd", [this](const std::string& account) { AddGLLine(account); });
    // A ledger line keeps the discount a new line starts with: the customer's.
    if (UserSession().Loggedin) ShowNewLineDiscount("GL lines take the customer's discount of ");
}

void Tcrmsalesoppgl::btnsearchproductClick() {
    FSearch = edtproductsearch.text();
    LoadGLGrid();
}

// The grid and the edited values are cleared first, so an empty search leaves nothing listed.
void Tcrmsalesoppgl::LoadGLGrid() {
    itemgrid.clearRows();
    edits_.clear();
    // std::exchange reads FSearch and empties it in one step, so a later call without a new search
    // only clears the grid.
    const std::string search = Poco::trim(std::exchange(FSearch, {}));
    if (search.empty()) return;
    data::Query q;
    SetPastelConnection(q);
    q.setSql(sql::ledgerSearch);
    q.param("DESCRIPTION", LikeContains(search)).open();
    // The price is an amount in the opportunity's currency: the selling decimals, as on the other line pages.
    const int sellingDecimals = GetPastelDecimals(kSellingDecimals);
    // The decimals are set before any row is added, so every price cell is edited at the selling
    // decimals.
    edits_.setDecimals({{"price", sellingDecimals}});
    for (; !q.eof(); q.next()) {
        // The trimmed number serves as both the row key and the GL cell, so the key AddGLLine
        // receives is the one edits_ keeps the row's values under.
        const std::string account = Poco::trim(q["AccNumber"].asString());
        itemgrid.addRow(account)
            .cell("glcode", account)
            .cell("desc", Poco::trim(q["AccDesc"].asString()))
            .cell("price", FixedText(0, sellingDecimals));
    }
}

// Every refusal is a throw, so the one catch logs the reason, shows it and returns false; only a
// posted line reaches the alert.
bool Tcrmsalesoppgl::AddGLLine(const std::string& account) {
    auto& s = UserSession();
    try {
        const std::string description = edits_.value(account, "desc");
        if (Poco::trim(description).empty()) throw web::UserError("Enter the details of the line.");
        const double p = edits_.number(account, "price");
        // A line of no amount is no line.
        if (p == 0) throw web::UserError("Price: Enter the amount of the line.");
        // Nor one that the home currency rounds to nothing.
        auto& header = s.tblOppHeader;
        // Without an open header the home-currency check is skipped, and AddOppLine then refuses
        // with its own "No sales opportunity is open" error.
        if (header.active()) {
            const auto home = ConvertOppAmount(false, header["CURRCODE"].asInteger(), header["EXCHRATE"].asDouble(), p);
            // An empty conversion result does not block the line; only a converted amount of
            // exactly 0 does.
            if (home && *home == 0)
                throw web::UserError("The price " + FixedText(p, GetPastelDecimals(kSellingDecimals)) + " comes to 0 at the " +
                                     std::to_string(GetPastelDecimals(kSellingDecimals)) + " decimals of the home currency.");
        }
        AddOppLine([&](data::Query& line) {
            line["LINETYPE"] = 6;
            line["PRODUCT"] = account;
            // LeftChars keeps the first 40 characters of the details.
            line["DESCRIPTION"] = LeftChars(description, 40);
            // With a quantity of 1 the unit price is the whole amount of the line.
            line["QTY"] = 1;
            line["FUNITPRICE"] = p;   // an amount in the opportunity's currency
            // A customer's own tax override applies to its lines only (a prospect's code may be a customer's).
            line["VAT"] = GetLedgerTaxCode(account, s.ContactType == 1 ? s.CustomerNo : std::string());
            line["STORE"] = GetUserStore();
        });
    } catch (const std::exception& e) {
        Poco::Logger::get("Tcrmsalesoppgl").warning("Ledger line %s not added: %s", account, std::string(e.what()));
        showMessage(web::Html(SaveFailureText(e, "The GL line was not added: " + FailureReason(e))), web::MessageKind::Error);
        return false;
    }
    alert("GL line has been added");
    return true;
}

// The desktop opportunity page's "Costings" tab: the opportunity's cost lines (the session's
// tblOppCosts) in a grid with their totals, the cost dialog that edits one line, and the finder
// that picks a line's supplier or client invoice. The amounts follow the session's cost arithmetic
// (records/opportunity_costs.h).
#include "activitypages/desktop_sales_opp_page.h"

#include "corepages/classic_page.h"
#include "library/account_access.h"
#include "library/accounting_routines.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/opportunity_costs.h"
#include "records/user_session.h"
#include "platform/numbers/decimal.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

namespace sql {
// Ordering by ID after the date and time keeps lines captured at the same moment in a stable
// order.
constexpr const char* costRows = "SELECT * FROM OPPCOST WHERE OPPID = :OPPID ORDER BY ENTRYDATE, ENTRYTIME, ID";
}  // namespace sql

using Kind = web::GridColumn::Kind;

// The same logger name is used by the attachments code of this page.
Poco::Logger& log() { return Poco::Logger::get("TqorSalesOpp"); }

// Columns of the cost grid: text, or an amount (right-aligned, with its decimals and a total).
struct CostColumn {
    const char* field;
    const char* title;
    int width;
    int decimals;  // -1: text
    // Whether the column's sum is among the onTotals results.
    bool total;
};

// This one table drives the grid's columns, how LoadOppCosts formats each cell, and the order of
// the totals in onTotals, so adding an entry changes all three.
constexpr CostColumn kCostColumns[] = {
    {"ENTRYDATE", "Entry Date", 65, -1, false},          {"ENTRYTIME", "Entry Time", 65, -1, false},
    {"OURORDERNO", "Our Order No.", 98, -1, false},      {"DESCRIPTION", "Details", 90, -1, false},
    {"ORGCOST", "Original Cost", 90, 2, true},           {"REVCOST", "Revised Cost", 90, 2, true},
    {"EXCHRATE", "Exchange Rate", 90, 4, false},         {"MARKUP", "Mark Up", 90, 2, false},
    {"SELLPRICE", "Selling Price", 90, 2, true},         {"ANNUALFEE", "Annual Fee", 90, 2, true},
    {"QTECLIENTPROJECT", "Quote to Client", 90, 2, true}, {"QTECLIENTLIC", "Quote Client Lic.", 90, 2, true},
    {"AMTINVOICED", "Invoice to Client", 85, 2, true},   {"AMTPAID", "Amount Paid", 85, 2, true},
    {"QTEEXTERNAL", "Quoted by Supplier", 85, 2, true},  {"AMTPAIDEXT", "Paid to Supplier", 85, 2, true},
    {"EXTERNALINV", "Supplier Invoice No.", 85, -1, false}, {"EXTERNALREF", "Supplier Ref.", 85, -1, false},
    {"INVOICENOCLIENT", "Invoice No. to Client", 85, -1, false}, {"SUPPLIER", "Supplier No.", 85, -1, false},
};

// The hidden ID column comes first and the hidden USERID column last, around the columns of
// kCostColumns.
std::vector<web::GridColumn> costGridColumns() {
    std::vector<web::GridColumn> cols{{.field = "ID", .title = "ID", .sortable = false, .hidden = true}};
    for (const auto& c : kCostColumns)
        cols.push_back({.field = c.field, .title = c.title, .width = c.width,
                        .kind = c.decimals < 0 ? Kind::Text : Kind::Number, .sortable = false, .total = c.total});
    cols.push_back({.field = "USERID", .title = "USERID", .width = 85, .sortable = false, .hidden = true});
    return cols;
}

// A null field gives an empty cell. An amount column is formatted by its decimals before the
// field's type is looked at, and dates and times use the short formats.
std::string cellText(const data::Field& f, int decimals) {
    if (f.isNull()) return {};
    if (decimals >= 0) return FormatThousands(f.asDouble(), decimals);
    if (f.type() == data::FieldType::Date) return FormatShortDate(f.value());
    if (f.type() == data::FieldType::Time) return FormatShortTime(f.asTime());
    return f.asString();
}

}  // namespace

void TqorSalesOpp::SetUpCosts() {
    gridCosts.setColumns(costGridColumns());
    gridCosts.setHeight(300);
    gridCosts.setAlternatingRows(true);
    gridCosts.setStateCookie("salesOpp_Grid_Costs");
    // Returns one text per column marked total, in kCostColumns order, each at 2 decimals;
    // t.column looks up each sum by its field name.
    gridCosts.onTotals([this] {
        const OppCostTotals t = GetOppCostTotals(us);
        std::vector<std::optional<std::string>> out;
        for (const auto& c : kCostColumns)
            if (c.total) out.push_back(FormatThousands(t.column(c.field), 2));
        return out;
    });

    dlgSalesCost.setSize(977, 473);
    dlgSalesCost.setModal(false);
    dlgSalesCost.setClosable(false);  // closed through its buttons, which store or drop the edits
    dlgSalesCost.setStyle("z-index:1000");
    dlgSalesCost.setContent([this] { return CostDialogContent(); });
    // Every amount field takes kCostAmountDecimals decimals; only the exchange rate takes 4.
    for (web::DBEdit* e : {&edtOriginalCost, &edtRevCost, &edtExchRate, &edtSellPrice, &edtAnnualFee, &edtQuoteClient,
                           &edtQteLic, &edtInvToClient, &edtAmtPaid, &edtQteExternal, &edtExtInvoiced, &edtAmtPaidExt}) {
        // A text that is no number, or one the column cannot keep as typed, is refused beside its
        // field: amounts take 2 decimals, the exchange rate 4.
        e->setNumberInput({.min = {}, .max = {}, .decimals = e == &edtExchRate ? 4 : kCostAmountDecimals});
        e->setCssClass("qor-number");
    }
    // The mark-up is a percent of any decimals: a number the column keeps as typed, nothing else.
    edtMarkUp.setNumberInput({.min = {}, .max = {}, .decimals = {}, .digits = numbers::kExactDigits});
    // Leaving the mark-up field recomputes the selling price from the original cost, exchange rate
    // and mark-up.
    edtMarkUp.onExit([this] { edtMarkUpBlur(); });
    // Changing the supplier code renames lblSupplierName at once.
    edtSupplierAct.onChange([this] { edtSupplierActChange(); });
    btnFindAccount.setCaptionShown(false);
    btnSupplierAct.setCaptionShown(false);
    btnFindAccount.setHint("Find an invoice of the account");
    btnSupplierAct.setHint("Find a supplier");
    qorcrmFinder.dlgqorFinder.setModal(true);
    qorcrmFinder.onUseSelected([this] { qorcrmFinderUseSelected(); });
}

// Passed to the dialog as its content callback, so the labels show whatever dlgSalesCostRender
// last set.
web::Html TqorSalesOpp::CostDialogContent() {
    struct Row {
        const char* label;
        web::Control* control;
        web::Control* extra;
    };
    // Each row puts its label in a header cell, and its control in the next cell together with an
    // optional extra control such as a finder button.
    auto column = [](std::initializer_list<Row> rows) {
        web::Html out = web::raw("<table class=\"qor-form\">");
        for (const Row& r : rows) {
            out += web::raw("<tr><th>") + web::Html(r.label) + web::raw("</th><td>") + r.control->render();
            if (r.extra) out += r.extra->render();
            out += web::raw("</td></tr>");
        }
        return out + web::raw("</table>");
    };
    return web::raw("<div class=\"qor-cost-head\">") + lblSalesRef.render() + lblCostCreated.render() +
           lblCostCreatedTime.render() + lblCapturedby.render() + web::raw("</div><div class=\"qor-opp-cols\"><div>") +
           column({{"Original Cost", &edtOriginalCost, nullptr},
                   {"Revised Cost", &edtRevCost, nullptr},
                   {"Exchange Rate", &edtExchRate, nullptr},
                   {"Markup %", &edtMarkUp, nullptr},
                   {"Selling Price", &edtSellPrice, nullptr},
                   {"Annual Lic. Fee", &edtAnnualFee, nullptr},
                   {"Quoted to client", &edtQuoteClient, nullptr},
                   {"Quoted to client lic. fee", &edtQteLic, nullptr},
                   {"Invoiced to client", &edtInvToClient, nullptr},
                   {"Amount paid by client", &edtAmtPaid, nullptr}}) +
           web::raw("</div><div>") +
           column({{"Quoted by Supplier", &edtQteExternal, nullptr},
                   {"Invoiced by Supplier", &edtExtInvoiced, nullptr},
                   {"Paid to Supplier", &edtAmtPaidExt, nullptr},
                   {"Supplier Reference", &edtSupplierRef, nullptr},
                   {"Supplier Invoice No.", &edtSupplierInv, nullptr},
                   {"Our Order No.", &edtourorderNo, nullptr},
                   {"Invoice No. to Client", &edtInvNoClient, &btnFindAccount},
                   {"Supplier Account", &edtSupplierAct, &btnSupplierAct},
                   {"", &lblSupplierName, nullptr},
                   {"Brief Details", &edtDescription, nullptr}}) +
           web::raw("</div></div><div class=\"qor-dialog-buttons\">") + btnSaveCost.render() +
           btnOppCostCancel.render() + btnOppCostClose.render() + web::raw("</div>");
}

// The grid is cleared and refilled from the database, and the totals label is recomputed, so every
// caller then only needs gridCosts.reload().
void TqorSalesOpp::LoadOppCosts() {
    gridCosts.clearRows();
    OpenCRMConnection();
    data::Query q{us.qorcrm, sql::costRows, us.transcrmupdate};
    for (q.param("OPPID", us.SalesID).open(); !q.eof(); q.next()) {
        // The row key is the line's ID, which the edit and delete buttons read back as selectedKey
        // and find again through LocateCost.
        auto& row = gridCosts.addRow(q["ID"].asString());
        row.cell("ID", q["ID"].asString()).cell("USERID", q["USERID"].asString());
        for (const auto& c : kCostColumns) row.cell(c.field, cellText(q[c.field], c.decimals));
    }
    const OppCostTotals t = GetOppCostTotals(us);
    // A total in the opportunity's currency that GetOppCostTotals does not give is shown as "-".
    auto money = [](const std::optional<double>& v) { return v ? FormatThousands(*v, 2) : std::string("-"); };
    lblCostTotals.setText("Total cost: " + FormatThousands(t.cost, 2) + "   Total selling price: " +
                          FormatThousands(t.selling, 2) + " (home currency)   In the opportunity's currency: cost " +
                          money(t.foreignCost) + ", selling price " + money(t.foreignSelling));
}

// A pending edit is cancelled before the close, and the open then reads the lines afresh, dropping
// whatever the failed action left behind.
void TqorSalesOpp::ReopenCosts() {
    auto& c = us.tblOppCosts;
    if (c.editing()) c.cancel();
    c.close();
    c.open();
}

bool TqorSalesOpp::LocateCost(const std::string& key) {
    auto& c = us.tblOppCosts;
    // The lines are opened on demand, so a search works before anything else has loaded them.
    if (!c.active()) c.open();
    // The query holds only this opportunity's lines: a key of any other line is not found.
    return c.locate("ID", data::Value(key));
}

void TqorSalesOpp::btnNewCostClick() {
    auto& c = us.tblOppCosts;
    if (!c.active()) c.open();
    // Costs need a stored opportunity, so an empty header or one still being inserted is refused.
    if (us.tblOppHeader.isEmpty() || us.tblOppHeader.state() == data::State::Insert) {
        alert("Please save the sales opportunity before adding costs.");
        return;
    }
    try {
        c.append();  // the session fills the line's key, opportunity, date, time and user
        c.post();
        c.refreshRecord();  // the database's defaults of the amounts
    } catch (const std::exception& e) {
        // A line that failed to post is cancelled, so the half-made row does not stay in the
        // query.
        if (c.editing()) c.cancel();
        log().warning("Cost line of opportunity %s not added: %s", us.SalesID, std::string(e.what()));
        notify("The cost line could not be added. Please try again.", web::MessageKind::Error);
        return;
    }
    LoadOppCosts();
    gridCosts.reload();
}

// Nothing is opened when the key is blank or no longer belongs to this opportunity.
void TqorSalesOpp::btnEditCostsClick() {
    const std::string key = Poco::trim(gridCosts.selectedKey());
    if (key.empty()) {
        alert("Please, select a row to edit");
        return;
    }
    if (!LocateCost(key)) return;
    // The labels are filled and the row put into edit before the dialog opens, so its fields show
    // that line and the dialog's buttons find it editing.
    dlgSalesCostRender();
    dlgSalesCost.open();
    dlgSalesCost.refresh();
}

void TqorSalesOpp::btnDelCostsClick() {
    const std::string key = Poco::trim(gridCosts.selectedKey());
    if (key.empty()) {
        alert("Please, select row!");
        return;
    }
    // The key is captured by value, and the line is found again inside the callback, because the
    // current row may have changed while the question was open.
    confirm("Delete the selected cost line?", [this, key] {
        auto& c = us.tblOppCosts;
        if (!LocateCost(key)) {
            notify("This cost line is not one of the opportunity's.", web::MessageKind::Error);
            return;
        }
        try {
            c.deleteRecord();
        } catch (const std::exception& e) {
            log().warning("Cost line %s not deleted: %s", key, std::string(e.what()));
            notify("The cost line could not be deleted. Please try again.", web::MessageKind::Error);
            // After a failed delete the lines are reopened, so the query leaves its failed state
            // and shows the database's rows.
            ReopenCosts();
        }
        // The dialog is closed whether or not the delete worked, since the row it showed may be
        // gone.
        if (dlgSalesCost.isOpen()) dlgSalesCost.close();
        LoadOppCosts();
        gridCosts.reload();
    });
}

void TqorSalesOpp::btnRefreshClick() {
    ReopenCosts();
    LoadOppCosts();
    gridCosts.reload();
}

// Prepares the dialog for the current cost line and ends with it in edit, as PostCost and the Save
// and Cancel buttons expect.
void TqorSalesOpp::dlgSalesCostRender() {
    auto& c = us.tblOppCosts;
    lblSalesRef.setText("Cost line for Sales Opportunity: " + us.tblOppHeader["REFERENCE"].asString());
    lblCostCreated.setText("Creation date: " + FormatShortDate(c["ENTRYDATE"].value()));
    // A null entry time gives "Creation time: " with nothing after it.
    lblCostCreatedTime.setText("Creation time: " + (c["ENTRYTIME"].isNull() ? std::string() : c["ENTRYTIME"].asString()));
    // USERID is the CRM user who captured the line: named from the CRM's users.
    lblCapturedby.setText("Captured by: " + GetUserFullName(c["USERID"].asInteger()));
    // Recomputes lblSupplierName from the line's supplier code, so no name from another line
    // remains.
    edtSupplierActChange();
    edtSellPrice.setError({});
    if (!c.editing()) c.edit();
}

void TqorSalesOpp::edtMarkUpBlur() {
    // As the user sees them: a text the field refused (not a number) counts as 0. A price beyond
    // what the selling price field takes is not written; the field says why.
    const auto price =
        CostSellingPrice(edtOriginalCost.shownValue(), edtExchRate.shownValue(), edtMarkUp.shownValue());
    // CostSellingPrice gives no value when the price exceeds what the selling price field keeps;
    // the field is then left as it was.
    if (price) {
        edtSellPrice.setError({});
        edtSellPrice.setText(*price);
    } else {
        edtSellPrice.setError("The selling price worked out from the mark-up is larger than " +
                              FormatThousands(numbers::largestExact(kCostAmountDecimals), kCostAmountDecimals, 15) +
                              ", so it was not changed.");
        // The refresh shows the unchanged price together with the error beside it.
        edtSellPrice.refresh();
    }
}

void TqorSalesOpp::edtSupplierActChange() {
    const std::string code = Poco::trim(edtSupplierAct.text());
    data::Value name;
    // A supplier that ACTVALID hides from the user is not named.
    if (!code.empty() && AccountNotListed(kAccountSupplier, code)) {
        try {
            // When the read fails the name stays null, so the label is emptied rather than left
            // showing an older supplier.
            PastelSupplierField(us.conPastel, "SupplDesc", code, name);
        } catch (const std::exception& e) {
            log().warning("Supplier %s not read: %s", code, std::string(e.what()));
        }
    }
    lblSupplierName.setText(name.isNull() ? std::string() : Poco::trim(name.asString()));
}

bool TqorSalesOpp::PostCost() {
    auto& c = us.tblOppCosts;
    // A line that is not being edited has nothing to post, which counts as success, so Save and
    // Close go ahead.
    if (!c.active() || !c.editing()) return true;
    try {
        c.post();
    } catch (const std::exception& e) {
        log().warning("Cost line of opportunity %s not saved: %s", us.SalesID, std::string(e.what()));
        notify(SaveFailureText(e, "The cost line could not be saved. Please check your input and try again."),
               web::MessageKind::Error);
        return false;
    }
    // The grid and totals are rebuilt only after a successful post.
    LoadOppCosts();
    gridCosts.reload();
    return true;
}

void TqorSalesOpp::btnSaveCostClick() {
    if (!us.tblOppCosts.editing()) return;
    if (!PostCost()) return;
    // The row goes back into edit, so the dialog stays editable after saving.
    us.tblOppCosts.edit();
    notify("The cost line has been saved.", web::MessageKind::Success);
}

void TqorSalesOpp::btnOppCostCancelClick() {
    auto& c = us.tblOppCosts;
    if (c.editing()) c.cancel();
    // After the edits are dropped, the current line, if there is one, is put back into edit, and
    // the supplier name and dialog show its stored values.
    if (c.active() && !c.isEmpty()) c.edit();
    edtSupplierActChange();
    dlgSalesCost.refresh();
}

void TqorSalesOpp::btnOppCostCloseClick() {
    // The dialog is closed only once the line is stored or there was nothing to store.
    if (!PostCost()) return;  // a refused line keeps the dialog open with its input
    dlgSalesCost.close();
}

void TqorSalesOpp::btnSupplierActClick() {
    qorcrmFinder.SetFinderType(TqorcrmFind::fndSupplier);
    qorcrmFinder.dlgqorFinder.setModal(true);
    qorcrmFinder.Show();
}

// InvoiceAccount has already warned when it returns empty, so this returns without a message of
// its own.
void TqorSalesOpp::btnFindAccountClick() {
    // Invoices are a customer's: none for a prospect, supplier or campaign opportunity.
    const std::string account = InvoiceAccount();
    if (account.empty()) return;
    qorcrmFinder.DocumentType = 3;
    qorcrmFinder.AccountNo = account;
    qorcrmFinder.SetFinderType(TqorcrmFind::fndDocument);
    qorcrmFinder.Show();
}

void TqorSalesOpp::qorcrmFinderUseSelected() {
    const std::string key = Poco::trim(qorcrmFinder.SelectedKey());
    if (key.empty()) {
        alert("Please, select row to use");
        return;
    }
    // A pick is ignored once the cost line is no longer being edited.
    if (!us.tblOppCosts.editing()) return;
    // The finder's type decides which field receives the key: the supplier code, which is named at
    // once, or the client invoice number.
    if (qorcrmFinder.FinderType() == TqorcrmFind::fndSupplier) {
        edtSupplierAct.setText(key);
        edtSupplierActChange();
    } else if (qorcrmFinder.FinderType() == TqorcrmFind::fndDocument) {
        edtInvNoClient.setText(key);
    }
}

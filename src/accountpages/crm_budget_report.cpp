#include "accountpages/crm_budget_report.h"

#include "accountpages/report_pages.h"
#include "corepages/page_navigation.h"
#include "library/account_access.h"
#include "library/accounting_lookups.h"
#include "library/budget_statements.h"
#include "library/data_adapters.h"
#include "library/report_binding.h"
#include "library/report_output.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {

// Stock on hand of the main store: opening quantity, purchases and adjustments of this year's
// periods less its sales, and last year's movements.
std::string itemSearchSql() {
    std::string buy, adjust, sell;
    for (int p = 1; p <= 13; ++p) {
        const std::string nn = (p < 10 ? "0" : "") + std::to_string(p);
        buy += " + C.QtyBuyThis" + nn;
        adjust += " + C.QtyAdjustThis" + nn;
        sell += " - C.QtySellThis" + nn;
    }
    return "SELECT A.ItemCode, A.Description, B.ICDesc, C.StoreCode, (C.OpeningQty" + buy + adjust + sell +
           " + C.QtyBuyLast + C.QtyAdjustLast - C.QtySellLast) AS StockOnHand FROM Inventory A INNER JOIN "
           "MultiStoreTrn C ON A.ItemCode = C.ItemCode LEFT OUTER JOIN InventoryCategory B ON A.Category = B.ICCode "
           "WHERE A.Description LIKE :SEARCH ESCAPE '!' AND (C.StoreCode = '' OR C.StoreCode IS NULL OR C.StoreCode = "
           "'   ') ORDER BY A.Description";
}

// The text as a LIKE pattern that matches it anywhere, its own wildcards taken literally.
std::string containsPattern(const std::string& text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '!') p += '!';
        p += c;
    }
    return p + "%";
}

const char* const kValueKinds[] = {"This Year (Sales)", "Last Year (Sales)", "Future (Sales)",
                                   "This Year (Qty)",   "Last Year (Qty)",   "Future (Qty)"};

}  // namespace

Tcrmbudgetreport::Tcrmbudgetreport(web::PageContext& ctx) : ClassicPage(ctx, "crmbdgetreport.html") {
    setTitle("Customer Budget Report");
    edtcustomerstart.setMaxLength(6);
    edtcustomerend.setMaxLength(6);
    edtproductstart.setMaxLength(15);
    edtproductend.setMaxLength(15);
    for (const char* kind : kValueKinds) cbvalues.add(kind);
    cbvalues.setSelectedIndex(0);
    cbvalues.setNoSelectionText("-- No Selection --");
    edtproductsearch.setEnterButton(btnsearchproduct);   // Enter in the search box searches
    itemgrid.onColumnClick(1, [this](const std::string& code) {
        if (!Poco::trim(code).empty()) edtproductstart.setText(Poco::trim(code));
    });
    itemgrid.onColumnClick(2, [this](const std::string& code) {
        if (!Poco::trim(code).empty()) edtproductend.setText(Poco::trim(code));
    });
    itemgrid.onColumnClick(3, [this](const std::string& page) {
        const size_t n = static_cast<size_t>(std::stoul(page));
        if (n * kItemRowsPerPage < FItems.size()) FItemPage = n;
    });
}

void Tcrmbudgetreport::onCreate() {
    const std::string customer = UserSession().CustomerNo;
    if (!Poco::trim(customer).empty()) {
        edtcustomerstart.setText(customer);
        edtcustomerend.setText(customer);
    }
}

web::Html Tcrmbudgetreport::tolvtemplatesUnknownTag(const std::string& tag) {
    if (tag != "ITEMGRID") return {};
    std::string out = "<table class=\"crm-grid\"><thead><tr><th>Details</th><th></th><th></th></tr></thead><tbody>";
    const size_t first = FItemPage * kItemRowsPerPage;
    for (size_t i = first; i < FItems.size() && i < first + kItemRowsPerPage; ++i) {
        const auto& [code, description] = FItems[i];
        out += "<tr><td>" + web::escapeHtml(code) + "<br>" + web::escapeHtml(description) + "</td><td><a href=\"#\"";
        itemgrid.appendClickAttr(out, code, 1);
        out += ">Add start</a></td><td><a href=\"#\"";
        itemgrid.appendClickAttr(out, code, 2);
        out += ">Add End</a></td></tr>";
    }
    out += "</tbody></table>";
    if (FItems.size() > kItemRowsPerPage) {
        const size_t pages = (FItems.size() + kItemRowsPerPage - 1) / kItemRowsPerPage;
        out += "<p class=\"crm-pager\">";
        if (FItemPage > 0) {
            out += "<a href=\"#\"";
            itemgrid.appendClickAttr(out, std::to_string(FItemPage - 1), 3);
            out += ">Previous</a> ";
        }
        out += "Page " + std::to_string(FItemPage + 1) + " of " + std::to_string(pages);
        if (FItemPage + 1 < pages) {
            out += " <a href=\"#\"";
            itemgrid.appendClickAttr(out, std::to_string(FItemPage + 1), 3);
            out += ">Next</a>";
        }
        out += "</p>";
    }
    return web::raw(out);
}

void Tcrmbudgetreport::RenderItemGrid() {
    FItems.clear();   // a blank search empties the grid
    FItemPage = 0;
    if (Poco::trim(FSearch).empty()) return;
    struct ClearSearch {
        std::string& s;
        ~ClearSearch() { s.clear(); }
    } clearSearch{FSearch};
    data::Query q;
    SetPastelConnection(q);
    q.setSql(itemSearchSql());
    q.param("SEARCH", containsPattern(Poco::trim(FSearch))).open();
    for (; !q.eof(); q.next())
        FItems.emplace_back(Poco::trim(q["ItemCode"].asString()), Poco::trim(q["Description"].asString()));
}

void Tcrmbudgetreport::btnsearchproductClick() {
    FSearch = edtproductsearch.text();
    RenderItemGrid();
}

void Tcrmbudgetreport::btnreturnClick() { GoToRegisteredPage(*this, "Tcrmcustomerinfo"); }

void Tcrmbudgetreport::btnreportClick() {
    for (web::Edit* e : {&edtcustomerstart, &edtcustomerend, &edtproductstart, &edtproductend})
        e->setText(Poco::toUpper(e->text()));
    const int kind = cbvalues.selectedIndex();
    if (kind < 0) {
        alert("Choose the figures the report shows.");
        return;
    }
    const std::string salesRep = RequiredSalesRep();
    auto& s = UserSession();
    ReportQueriesCloser closeAll{{&fibReport}};
    OpenCRMConnection();
    fibReport.setConnection(s.qorcrm);
    const CrmAccessCondition access = CrmAccessCondition::ForSession();
    fibReport.setSql(CustomerBudgetReportSql(kind, access.customers("A.CUSTOMER")));
    access.bind(fibReport);
    fibReport.param("CUSTOMERSTART", Poco::trim(edtcustomerstart.text()))
        .param("CUSTOMEREND", Poco::trim(edtcustomerend.text()))
        .param("ITEMSTART", Poco::trim(edtproductstart.text()))
        .param("ITEMEND", Poco::trim(edtproductend.text()))
        .param("SALESCODE", salesRep);
    fibReport.open();
    if (fibReport.eof()) {
        alert("No budgets found for the requested item code");
        return;
    }
    QueryReportData budget(fibReport);
    auto binding = SessionReport().bindDataSet("dbCustomerBudget", budget);
    const std::string company = GetPastelCompanyName();
    const std::string name = "customerbudget_" + ReportTimeStamp() + ".pdf";
    const auto pdf = ProduceReport("Customerbudget.fr3", name, [&](report::Report& rep) {
        SetReportStrVariable(&rep, "_CoName", company);
        SetReportStrVariable(&rep, "BudgetType", std::to_string(kind + 1));
        SetReportStrVariable(&rep, "GroupType", "1");
    });
    download.download(pdf, pdf.filename().string(), "application/pdf");
}

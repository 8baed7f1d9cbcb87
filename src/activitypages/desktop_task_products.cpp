// The desktop task page's products tab: the task's products in an editable grid with their total,
// the product dialog on the inventory, new prices for the task's account, and a sales
// opportunity made from the products.
#include "accountpages/grid_statement.h"
#include "activitypages/desktop_task_page.h"
#include "activitypages/opportunity_from_products.h"
#include "corepages/classic_page.h"
#include "library/accounting_routines.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/prices_tax.h"
#include "library/record_keys.h"
#include "session/session_state.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <optional>

namespace {

namespace sql {
constexpr const char* taskProducts =
    "SELECT A.*, A.PRDQTY * A.PRDPRICE AS TOTALPRICE FROM TASKPRODUCTS A WHERE A.NOTEID = :NOTEID";
constexpr const char* storedProducts = "SELECT PRDQTY, PRDPRICE FROM TASKPRODUCTS WHERE NOTEID = :NOTEID";
// The items the product dialog offers; the dialog's filters find their text anywhere.
const GridStatement productFinder{.columns = "ITEMCODE, DESCRIPTION",
                                  .from = "FROM INVENTORY",
                                  .where = "BLOCKED = 0",
                                  .sqlNames = {{"ITEMCODE", "ITEMCODE"}, {"DESCRIPTION", "DESCRIPTION"}},
                                  .defaultOrder = "ORDER BY ITEMCODE"};
}  // namespace sql

constexpr int kCustomer = 1, kProspect = 2, kSupplier = 3;
constexpr int kQuantityAndPriceDecimals = 4;

Poco::Logger& log() { return Poco::Logger::get("pages"); }

}  // namespace

void TqorTaskMaint::SetUpProductsTab() {
    gridProducts.setHeight(210);
    gridProducts.setAlternatingRows(true);
    gridProducts.setStateCookie("gridTaskProduct");
    gridProducts.setFormTitle("Product");
    gridProducts.setNavigator({.edit = true, .del = true, .bar = false});
    gridProducts.onTotals([this] { return std::vector<std::optional<std::string>>{ProductsTotalText()}; });
    products.onEdit([this](const std::string& key, const std::string& column, const std::string& value) {
        WriteProduct(key, {{column, value}});
    });
    gridProducts.onRowForm([this](const std::string& key, const web::GridValues& values) {
        web::GridErrors errors = products.checkAll(values);
        if (errors.empty()) WriteProduct(key, values);
        return errors;
    });
    gridProducts.onRowDelete("Delete the selected product?", [this](const std::string& key) { DeleteProduct(key); });

    dlgProduct.setModal(true);
    dlgProduct.setSize(670, 512);
    prdFinder.setPaging(web::DataGrid::Paging::Pages, {100});
    prdFinder.setHeight(360);
    prdFinder.setStateCookie("product_finder");
    prdFinder.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { FillProductFinder(r, a); });
    dlgProduct.setContent([this] {
        return prdFinder.render() + web::raw("<div class=\"qor-dialog-buttons\">") + btnAddProduct.render() +
               btnCancelProduct.render() + web::raw("</div>");
    });
}

// The task's products, read and written on the session's update transaction; a new row gets its
// key, the task and quantity 1; a code is kept in upper case.
void TqorTaskMaint::OpenTaskProducts() {
    OpenCRMConnection();
    records::setUp(qryProducts, us.qorcrm, us.transcrmupdate, sql::taskProducts, "TASKPRODUCTS", "PRDID");
    qryProducts.on.afterInsert = [this](data::Query& q) {
        q["PRDID"] = NewGuidKey();
        q["NOTEID"] = us.NoteID;
        q["PRDQTY"] = 1;
    };
    qryProducts.on.beforePost = [](data::Query& q) { q["PRDCODE"] = Poco::toUpper(q["PRDCODE"].asString()); };
    qryProducts.param("NOTEID", us.NoteID).open();
}

void TqorTaskMaint::LoadTaskProducts() {
    gridProducts.clearRows();
    products.clear();
    if (!qryProducts.active()) return;
    for (qryProducts.first(); !qryProducts.eof(); qryProducts.next()) {
        const double qty = qryProducts["PRDQTY"].asDouble(), price = qryProducts["PRDPRICE"].asDouble();
        gridProducts.addRow(qryProducts["PRDID"].asString())
            .cell("PRDCODE", qryProducts["PRDCODE"].asString())
            .cell("PRDDETAILS", qryProducts["PRDDETAILS"].asString())
            .cell("PRDUOM", qryProducts["PRDUOM"].asString())
            .cell("PRDQTY", FixedText(qty, kQuantityAndPriceDecimals))
            .cell("PRDPRICE", FixedText(price, kQuantityAndPriceDecimals))
            .cell("TOTALPRICE", FormatThousands(ExtendedPrice(qty, price).toDouble(), 2));
    }
}

std::string TqorTaskMaint::ProductsTotalText() {
    try {
        OpenCRMConnection();
        data::Query q{us.qorcrm, sql::storedProducts};
        numbers::Decimal total;
        for (q.param("NOTEID", us.NoteID).open(); !q.eof(); q.next())
            total = total + ExtendedPrice(q["PRDQTY"].asDouble(), q["PRDPRICE"].asDouble());
        return FormatThousands(total.toDouble(), 2);
    } catch (const std::exception& e) {
        log().warning("Product total of task %s not read: %s", us.NoteID, std::string(e.what()));
        return FormatThousands(0, 2);
    }
}

void TqorTaskMaint::btnPrdNewClick() {
    prdFinder.reload();
    dlgProduct.open();
}

void TqorTaskMaint::FillProductFinder(const web::FetchRequest& r, web::FetchAnswer& a) {
    sql::productFinder.answerFromAccounting(r, a, {}, [](data::Query& q, web::FetchAnswer& out) {
        const std::string code = Poco::trim(q["ITEMCODE"].asString());
        out.add(code).cell("ITEMCODE", code).cell("DESCRIPTION", q["DESCRIPTION"].asString());
    });
}

void TqorTaskMaint::AddProductClick() {
    const std::string code = Poco::trim(prdFinder.selectedKey());
    dlgProduct.close();
    if (code.empty()) return;
    try {
        if (!qryProducts.active()) OpenTaskProducts();
        data::Value description;
        if (!us.conPastel.connected()) us.conPastel.connect();
        PastelItemField(us.conPastel, "Description", code, description);
        qryProducts.append();
        CancelRowOnFailure(qryProducts, [&] {
            qryProducts["PRDCODE"] = code;
            qryProducts["PRDDETAILS"] = Poco::trim(description.asString());
            qryProducts["ENTRYDATE"] = data::Timestamp::now();
            qryProducts.post();
        });
    } catch (const std::exception& e) {
        log().warning("Item %s not added to task %s: %s", code, us.NoteID, std::string(e.what()));
        notify("The product was not added: " + FailureReason(e), web::MessageKind::Error);
    }
    LoadTaskProducts();
}

void TqorTaskMaint::TabChange(const std::string& failed, const std::function<void()>& work) {
    try {
        work();
    } catch (const web::UserError&) {
        throw;
    } catch (const std::exception& e) {
        log().warning("Task %s: %s %s", us.NoteID, failed, std::string(e.what()));
        throw web::UserError(failed + FailureReason(e));
    }
}

void TqorTaskMaint::OnSelectedRow(web::DataGrid& grid, bool edit) {
    const std::string key = Poco::trim(grid.selectedKey());
    if (key.empty()) return alert("Please, select row!");
    if (edit) grid.openForm(key);
    else grid.confirmDelete(key);
}

void TqorTaskMaint::WriteProduct(const std::string& key, const web::GridValues& values) {
    TabChange("The product was not changed: ", [&] {
        // Only this task's products are in the query, and only keys the grid sent arrive here.
        if (!products.writeRow(qryProducts, "PRDID", key, values, [this] { qryProducts.post(); }))
            throw web::UserError("This product is no longer on the task.");
    });
    LoadTaskProducts();
}

void TqorTaskMaint::DeleteProduct(const std::string& key) {
    TabChange("The product was not deleted: ", [&] {
        if (!qryProducts.active() || !qryProducts.locate("PRDID", key))
            throw web::UserError("This product is no longer on the task.");
        CancelRowOnFailure(qryProducts, [this] { qryProducts.deleteRecord(); });
    });
    LoadTaskProducts();
}

void TqorTaskMaint::btnprdSaveClick() {
    try {
        if (qryProducts.active() && qryProducts.editing()) qryProducts.post();
    } catch (const std::exception& e) {
        if (qryProducts.editing()) qryProducts.cancel();
        log().warning("A product of task %s not stored: %s", us.NoteID, std::string(e.what()));
        notify("The product was not stored: " + FailureReason(e), web::MessageKind::Error);
    }
    LoadTaskProducts();
}

void TqorTaskMaint::btnprdeditClick() { OnSelectedRow(gridProducts, true); }

void TqorTaskMaint::btnprdDeleteClick() { OnSelectedRow(gridProducts, false); }

// Each product priced for the task's account in the user's store on today's date; a product
// whose price cannot be stored keeps the one it has, and the others go on.
void TqorTaskMaint::btnprdRefreshClick() {
    if (!qryProducts.active()) return;
    const int type = us.ContactType;
    if (type != kCustomer && type != kProspect && type != kSupplier) return;
    auto& con = us.conPastel;
    std::string store;
    int regime = 0;
    try {
        if (!con.connected()) con.connect();
        PastelUserStore(con, us.CRMUser, store);
        if (type == kProspect) regime = GetDefaultPriceRegime();
    } catch (const std::exception& e) {
        log().warning("Prices of task %s not refreshed: %s", us.NoteID, std::string(e.what()));
        notify("The prices could not be refreshed: " + FailureReason(e), web::MessageKind::Error);
        return;
    }
    data::Timestamp today;
    today.date = data::Date::today();
    int failed = 0;
    for (qryProducts.first(); !qryProducts.eof(); qryProducts.next()) {
        try {
            CancelRowOnFailure(qryProducts, [&] {
                const std::string code = qryProducts["PRDCODE"].asString();
                qryProducts.edit();
                if (type == kCustomer)
                    qryProducts["PRDPRICE"] = PastelSellingPrice(con, code, store, us.CustomerNo, today);
                else if (type == kProspect)
                    qryProducts["PRDPRICE"] = PastelRegimePrice(con, code, store, regime, today);
                else
                    qryProducts["PRDPRICE"] = GetSupplierPrice(code, store, 13, qryProducts["PRDQTY"].asDouble(), false);
                qryProducts.post();
            });
        } catch (const std::exception& e) {
            ++failed;
            log().warning("Price of product %s of task %s not refreshed: %s", qryProducts["PRDID"].asString(), us.NoteID,
                          std::string(e.what()));
        }
    }
    if (failed > 0)
        notify(std::to_string(failed) + " product price(s) could not be refreshed.", web::MessageKind::Warning);
    LoadTaskProducts();
}

void TqorTaskMaint::btnprdCreateOppClick() {
    auto& t = us.tblTasks;
    if (us.ContactType == kSupplier) return;
    const std::string linked = Poco::trim(t["OPPID"].asString());
    if (!linked.empty()) return alert("Task is already linked to a sales opportunity " + LookupOppReference(linked));
    try {
        const CreatedOpportunity created = CreateOpportunityFromDesktopTask(qryProducts);
        if (created.created()) lblSalesOpp.setText("Linked to Sales Opportunity: " + created.reference);
    } catch (const web::UserError&) {
        throw;
    } catch (const std::exception& e) {
        log().warning("No sales opportunity created from task %s: %s", us.NoteID, std::string(e.what()));
        notify("No sales opportunity was created: " + FailureReason(e), web::MessageKind::Error);
    }
    LoadTaskProducts();
}

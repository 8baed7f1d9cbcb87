#include "accountpages/desktop_customer_tabs.h"

#include "accountpages/desktop_customer_page.h"
#include "accountpages/desktop_customer_sql.h"
#include "library/accounting_lookups.h"
#include "library/accounting_routines.h"
#include "library/display_formats.h"
#include "library/document_print.h"
#include "library/pastel_query.h"
#include "library/rounding.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

namespace {

using Kind = web::GridColumn::Kind;


std::string isoDate(std::chrono::year_month_day d) { return data::format::date(data::Date::fromCalendar(d)); }

std::optional<std::string> sumOf(data::Query& q, const char* field, int decimals = 2) {
    if (q.eof() || q[field].isNull()) return std::nullopt;
    return FormatThousands(q[field].asDouble(), decimals);
}

// The titles of PastelDocumentTitles: "a","b","c","d".
std::vector<std::string> splitTitles(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.push_back(std::exchange(current, {}));
        else current += c;
    }
    out.push_back(current);
    return out;
}

Poco::Logger& log() { return Poco::Logger::get("TqorCustomer"); }

// A grid's rows from a statement: a column that is not the grid's is refused before (the data
// route answers 400); a database error leaves the grid empty and is logged.
void guarded(const char* what, web::FetchAnswer& a, const std::function<void()>& fill) {
    try {
        fill();
    } catch (const web::BadFetchRequest&) {
        throw;
    } catch (const std::exception& e) {
        a.rows.clear();
        a.total = 0;
        log().warning("The %s could not be read: %s", std::string(what), std::string(e.what()));
    }
}

}  // namespace

CustomerAccountingTabs::CustomerAccountingTabs(TqorCustomer& page)
    : regdocuments(&page.tabdocuments, "regdocuments"),
      btndocuments(&regdocuments, "btndocuments", "Load documents", [this] { LoadDocuments(); }, web::Button::Mode::Async),
      griddocuments(&page.tabdocuments, "griddocuments",
                    {{.field = "DocumentNumber", .title = "Document Nr.", .width = 95, .kind = Kind::Link, .filterable = true},
                     {.field = "DocumentDate", .title = "Date", .width = 80},
                     {.field = "OrderNumber", .title = "Order Nr.", .filterable = true},
                     {.field = "SalesmanName", .title = "Sales code", .filterable = true},
                     {.field = "JobName", .title = "Project Title", .filterable = true},
                     {.field = "ExchangeRate", .title = "R.O.E.", .width = 75, .kind = Kind::Number},
                     {.field = "Total", .title = "Total", .width = 75, .kind = Kind::Number, .total = true},
                     {.field = "TotalTax", .title = "VAT/Tax", .width = 75, .kind = Kind::Number, .total = true},
                     {.field = "FCurrTotal", .title = "Currency Total", .width = 75, .kind = Kind::Number, .total = true},
                     {.field = "FCurrTotalTax", .title = "Currency Total Tax", .width = 75, .kind = Kind::Number, .total = true}}),
      regproductsales(&page.tabproductsales, "regproductsales"),
      btnload(&regproductsales, "btnload", "Load Sales", [this] { LoadProductSales(); }, web::Button::Mode::Async),
      gridproductsales(&page.tabproductsales, "gridproductsales",
                       {{.field = "DocumentNumber", .title = "Document Nr.", .width = 100, .kind = Kind::Link, .filterable = true},
                        {.field = "DDate", .title = "Date", .width = 100},
                        {.field = "ItemCode", .title = "Item Code", .width = 100, .filterable = true},
                        {.field = "Description", .title = "Description", .filterable = true},
                        {.field = "UnitUsed", .title = "U.O.M", .width = 70},
                        {.field = "Qty", .title = "Qty", .width = 75, .kind = Kind::Number, .total = true},
                        {.field = "UnitPrice", .title = "Home Price", .width = 85, .kind = Kind::Number},
                        {.field = "DiscountAmount", .title = "Home Total", .width = 85, .kind = Kind::Number, .total = true},
                        {.field = "FCurrUnitPrice", .title = "Unit Price", .width = 85, .kind = Kind::Number},
                        {.field = "FCDiscountAmount", .title = "Total Price", .width = 85, .kind = Kind::Number, .total = true},
                        {.field = "ICDesc", .title = "Category", .width = 120, .filterable = true},
                        {.field = "IGrpDescription", .title = "Inventory Group", .width = 120, .filterable = true},
                        {.field = "OrderNumber", .title = "Order nr.", .width = 100, .filterable = true},
                        {.field = "DocumentType", .title = "Document Type", .kind = Kind::Number, .inView = false}}),
      gridInfo(&page.tabInfo, "gridInfo",
               {{.field = "Details", .title = "Details", .sortable = false}, {.field = "Value", .title = " ", .width = 450, .sortable = false}}),
      gridbalances(&page.tabBalances, "gridbalances",
                   {{.field = "Period", .title = "Period No.", .width = 75, .kind = Kind::Number, .sortable = false},
                    {.field = "SalesThis", .title = "Sales This Year", .width = 100, .kind = Kind::Number, .sortable = false},
                    {.field = "SalesLast", .title = "Sales Last Year", .width = 100, .kind = Kind::Number, .sortable = false},
                    {.field = "BalanceThis", .title = "Balance This Year", .width = 100, .kind = Kind::Number, .sortable = false},
                    {.field = "BalanceLast", .title = "Balance Last Year", .width = 100, .kind = Kind::Number, .sortable = false}}),
      gridorders(&page.tabOpenOrder, "gridorders",
                 {{.field = "DocumentNumber", .title = "Document Nr", .width = 80, .sortable = false},
                  {.field = "DocumentDate", .title = "Date", .width = 75, .sortable = false},
                  {.field = "OrderNumber", .title = "Order Nr.", .width = 100, .sortable = false},
                  {.field = "ItemCode", .title = "Item Code", .width = 100, .sortable = false},
                  {.field = "Description", .title = "Description", .width = 200, .sortable = false},
                  {.field = "Qty", .title = "Qty", .width = 75, .kind = Kind::Number, .sortable = false},
                  {.field = "QtyLeft", .title = "Qty Left", .width = 75, .kind = Kind::Number, .sortable = false},
                  {.field = "HomeValue", .title = "Home Value", .width = 75, .kind = Kind::Number, .sortable = false, .total = true},
                  {.field = "CurrencyAmount", .title = "Currency Amount", .width = 75, .kind = Kind::Number, .sortable = false, .total = true},
                  {.field = "Store", .title = "Store", .width = 75, .sortable = false}}),
      page_(page) {
    cbdocumenttype.setNoSelectionText("-- No Selection --");
    for (web::Region* bar : {&regdocuments, &regproductsales}) bar->setCssClass("qor-toolbar");
    btndocuments.setLockIndicator(&page.IWCGJQLockIndicator1);
    btnload.setLockIndicator(&page.IWCGJQLockIndicator1);

    griddocuments.setStateCookie("qorcrm_customerdocuments");
    griddocuments.setPaging(web::DataGrid::Paging::Pages, {10, 50, 100, 150, 200, 500, 1000});
    griddocuments.setInitialSort("DocumentNumber");
    griddocuments.setNavigator({.view = true});
    griddocuments.setFormTitle("Document");
    griddocuments.setHeight(380);
    griddocuments.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { fillDocuments(r, a); });
    griddocuments.onTotals([this] { return documentTotals(); });
    griddocuments.onColumnClick("DocumentNumber", [this](const std::string& key) { printDocument(key); });

    gridproductsales.setStateCookie("qorcrm_customerproductsales");
    gridproductsales.setPaging(web::DataGrid::Paging::Pages, {500, 200, 100, 50, 25, 10});
    gridproductsales.setInitialSort("ItemCode");
    gridproductsales.setNavigator({.view = true});
    gridproductsales.setFormTitle("Product Sale");
    gridproductsales.setHeight(380);
    gridproductsales.setRowSource([this](const web::FetchRequest& r, web::FetchAnswer& a) { fillProductSales(r, a); });
    gridproductsales.onTotals([this] { return productSalesTotals(); });
    gridproductsales.onColumnClick("DocumentNumber", [this](const std::string& key) { printProductSalesDocument(key); });

    gridInfo.setStateCookie("qorcustomer_info");
    gridbalances.setStateCookie("qorcustomer_balances");
    gridorders.setStateCookie("qorcustomer_openorder");
    gridorders.setHeight(420);
    gridorders.onTotals([this] { return orderTotals_; });
}

void CustomerAccountingTabs::FillDocumentTypes() {
    std::string titles = "\"Quotation\",\"Sales Orders\",\"Invoices\",\"Credit Notes\"";
    try {
        auto& s = UserSession();
        if (!s.conPastel.connected()) s.conPastel.connect();
        PastelDocumentTitles(s.conPastel, titles);
    } catch (const std::exception& e) {
        log().warning("The document titles could not be read: %s", std::string(e.what()));
    }
    cbdocumenttype.clear();
    const auto list = splitTitles(titles);
    for (std::size_t i = 0; i < 4; ++i) cbdocumenttype.add(i < list.size() ? list[i] : std::string(), std::to_string(i + 1));
    cbdocumenttype.setSelectedIndex(2);
}

void CustomerAccountingTabs::SetCurrentMonth() {
    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const year_month_day first = today.year() / today.month() / 1;
    const year_month_day last{today.year() / today.month() / std::chrono::last};
    for (web::DatePicker* d : {&docdatestart, &prddatestart}) d->setDate(first);
    for (web::DatePicker* d : {&docdateend, &prddateend}) d->setDate(last);
}

void CustomerAccountingTabs::LoadCustomer() {
    documents_.reset();
    productSales_.reset();
    griddocuments.reload();
    gridproductsales.reload();
    LoadInfoAndBalances();
}

// --- documents ---

void CustomerAccountingTabs::LoadDocuments() {
    const int position = cbdocumenttype.selectedIndex();
    if (position < 0) return;  // no document type chosen
    const auto start = docdatestart.date(), end = docdateend.date();
    if (!start || !end) throw web::UserError("Please enter the start and end dates.");
    documents_.reset();
    if (!page_.CustomerCode().empty())
        documents_ = Loaded{page_.CustomerCode(), position + 1, position + 101, isoDate(*start), isoDate(*end)};
    griddocuments.reload();
}

void CustomerAccountingTabs::fillDocuments(const web::FetchRequest& r, web::FetchAnswer& a) {
    a.total = 0;
    if (!documents_) return;
    const auto& st = customer_sql::documents;
    auto bindConditions = [this](data::Query& q) {
        q.param("CustomerCode", documents_->customer).param("DocumentPosted", documents_->posted)
            .param("DocumentNotPosted", documents_->notPosted).param("DateStart", documents_->start)
            .param("DateEnd", documents_->end);
    };
    guarded("documents", a, [&] {
        st.answerFromAccounting(r, a, bindConditions, [](data::Query& q, web::FetchAnswer& out) {
            out.add(q["DocumentNumber"].asString())
                .cell("DocumentNumber", q["DocumentNumber"].asString())
                .cell("DocumentDate", FormatShortDate(q["DocumentDate"].value()))
                .cell("OrderNumber", q["OrderNumber"].asString())
                .cell("SalesmanName", q["SalesmanName"].asString())
                .cell("JobName", q["JobName"].asString())
                .cell("ExchangeRate", FormatThousands(q["ExchangeRate"].asDouble(), 4))
                .cell("Total", FormatThousands(q["Total"].asDouble(), 2))
                .cell("TotalTax", FormatThousands(q["TotalTax"].asDouble(), 2))
                .cell("FCurrTotal", FormatThousands(q["FCurrTotal"].asDouble(), 2))
                .cell("FCurrTotalTax", FormatThousands(q["FCurrTotalTax"].asDouble(), 2));
        });
    });
}

std::vector<std::optional<std::string>> CustomerAccountingTabs::documentTotals() {
    if (!documents_) return {};
    try {
        PastelQuery q{customer_sql::documentTotals};
        q.q.param("CustomerCode", documents_->customer).param("DocumentPosted", documents_->posted)
            .param("DocumentNotPosted", documents_->notPosted).param("DateStart", documents_->start)
            .param("DateEnd", documents_->end);
        q.open();
        return {sumOf(q.q, "TOTAL"), sumOf(q.q, "TOTALTAX"), sumOf(q.q, "FCURRTOTAL"), sumOf(q.q, "FCURRTOTALTAX")};
    } catch (const std::exception& e) {
        log().warning("The document totals could not be read: %s", std::string(e.what()));
        return {};
    }
}

void CustomerAccountingTabs::printDocument(const std::string& number) {
    if (Poco::trim(number).empty() || !documents_ || documents_->customer != page_.CustomerCode()) return;
    PastelQuery q{customer_sql::documentOfCustomer};
    q.q.param("DocumentNumber", number).param("CustomerCode", documents_->customer)
        .param("DocumentPosted", documents_->posted).param("DocumentNotPosted", documents_->notPosted);
    if (q.open()["N"].asInteger() == 0) throw web::UserError("This document is not one of the customer's.");
    showPdf(PrintDocumentToPDF(number, documents_->notPosted, documents_->posted, documents_->customer), number);
}

// --- product sales ---

void CustomerAccountingTabs::LoadProductSales() {
    const auto start = prddatestart.date(), end = prddateend.date();
    if (!start || !end) throw web::UserError("Please enter the start and end dates.");
    productSales_.reset();
    if (!page_.CustomerCode().empty()) productSales_ = Loaded{page_.CustomerCode(), 0, 0, isoDate(*start), isoDate(*end)};
    gridproductsales.reload();
}

void CustomerAccountingTabs::fillProductSales(const web::FetchRequest& r, web::FetchAnswer& a) {
    a.total = 0;
    if (!productSales_) return;
    const auto& st = customer_sql::productSales;
    auto bindConditions = [this](data::Query& q) {
        q.param("CustomerCode", productSales_->customer).param("DateStart", productSales_->start)
            .param("DateEnd", productSales_->end);
    };
    guarded("product sales", a, [&] {
        st.answerFromAccounting(r, a, bindConditions, [](data::Query& q, web::FetchAnswer& out) {
            // one line of one document: its type, line number and document number
            const std::string number = q["DocumentNumber"].asString();
            const std::string key = q["DocumentType"].asString() + ":" + q["LinkNum"].asString() + ":" + number;
            out.add(key)
                .cell("DocumentNumber", number)
                .cell("DDate", FormatShortDate(q["DDate"].value()))
                .cell("ItemCode", q["ItemCode"].asString())
                .cell("Description", q["Description"].asString())
                .cell("UnitUsed", q["UnitUsed"].asString())
                .cell("Qty", FormatThousands(q["Qty"].asDouble(), 4))
                .cell("UnitPrice", FormatThousands(q["UnitPrice"].asDouble(), 4))
                .cell("DiscountAmount", FormatThousands(q["DiscountAmount"].asDouble(), 2))
                .cell("FCurrUnitPrice", FormatThousands(q["FCurrUnitPrice"].asDouble(), 4))
                .cell("FCDiscountAmount", FormatThousands(q["FCDiscountAmount"].asDouble(), 2))
                .cell("ICDesc", q["ICDesc"].asString())
                .cell("IGrpDescription", q["IGrpDescription"].asString())
                .cell("OrderNumber", q["OrderNumber"].asString())
                .cell("DocumentType", q["DocumentType"].asString());
        });
    });
}

std::vector<std::optional<std::string>> CustomerAccountingTabs::productSalesTotals() {
    if (!productSales_) return {};
    try {
        PastelQuery q{customer_sql::productSalesTotals};
        q.q.param("CustomerCode", productSales_->customer).param("DateStart", productSales_->start)
            .param("DateEnd", productSales_->end);
        q.open();
        return {sumOf(q.q, "Qty", 4), sumOf(q.q, "DiscountAmount"), sumOf(q.q, "FCDiscountAmount")};
    } catch (const std::exception& e) {
        log().warning("The product sales totals could not be read: %s", std::string(e.what()));
        return {};
    }
}

void CustomerAccountingTabs::printProductSalesDocument(const std::string& key) {
    const auto first = key.find(':'), second = key.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos || !productSales_ ||
        productSales_->customer != page_.CustomerCode())
        return;
    int type = 0;
    try {
        type = std::stoi(key.substr(0, first));
    } catch (const std::exception&) {
        return;
    }
    const std::string number = key.substr(second + 1);
    PastelQuery q{customer_sql::productSalesLine};
    q.q.param("DocumentNumber", number).param("DocumentType", type).param("CustomerCode", productSales_->customer);
    if (q.open()["N"].asInteger() == 0) throw web::UserError("This document is not one of the customer's.");
    showPdf(PrintDocumentToPDF(number, type, type, productSales_->customer), number);
}

void CustomerAccountingTabs::showPdf(const std::string& file, const std::string& number) {
    if (Poco::trim(file).empty()) {
        page_.notify("The document could not be printed.", web::MessageKind::Warning);
        return;
    }
    auto& frame = page_.pdfFrame();
    frame.pdfview.show(file, DocumentDownloadName(number));
    frame.dlgpdf.open();
}

// --- information, balances, open orders ---

void CustomerAccountingTabs::LoadInfoAndBalances() {
    gridInfo.clearRows();
    gridbalances.clearRows();
    const std::string& code = page_.CustomerCode();

    PastelQuery info{customer_sql::information};
    info.q.param("CustomerCode", code).open();
    const bool found = !info.q.eof();
    auto text = [&](const char* field) { return found ? info.q[field].asString() : std::string(); };
    int row = 0;
    auto add = [&](const std::string& caption, const std::string& value) {
        gridInfo.addRow("I" + std::to_string(row++)).cell("Details", caption).cell("Value", value);
    };
    add("Blocked", found && info.q["Blocked"].asInteger() != 0 ? "Yes" : "No");
    add("Category", text("CCDesc"));
    add("Currency", text("CurrencyName"));
    add("Tax Ref", text("ExemptRef"));
    add("Last Payment", found ? FormatShortDate(info.q["LastCrDate"].value()) : std::string());
    // Money like the other amounts (the stored numbers are plain doubles).
    auto amount = [&](const char* field) {
        return found && !info.q[field].isNull() ? FormatThousands(info.q[field].asDouble(), 2) : std::string();
    };
    add("Last Payment Value", amount("LastCrAmount"));
    add("Credit Limit", amount("CreditLimit"));
    for (int n = 1; n <= 5; ++n) add(GetCustomerUserTitle(n), text(("UserDefined0" + std::to_string(n)).c_str()));

    PastelQuery sales{customer_sql::salesPerPeriod};
    sales.q.param("CustomerCode", code).open();
    PastelQuery balances{customer_sql::balancesPerPeriod()};
    balances.q.param("CustomerCode", code).open();
    auto money = [](PastelQuery& q, const std::string& field) {
        return FormatThousands(q.q.eof() ? 0.0 : q.q[field].asDouble(), 2);
    };
    char nn[4];
    for (int p = 1; p <= 13; ++p) {
        std::snprintf(nn, sizeof nn, "%02d", p);
        gridbalances.addRow("P" + std::to_string(p))
            .cell("Period", std::to_string(p))
            .cell("SalesThis", money(sales, std::string("SalesThis") + nn))
            .cell("SalesLast", money(sales, std::string("SalesLast") + nn))
            .cell("BalanceThis", money(balances, std::string("BalanceThis") + nn))
            .cell("BalanceLast", money(balances, std::string("BalanceLast") + nn));
    }
    gridbalances.addRow("TOTAL")
        .cell("Period", "Total Sales")
        .cell("SalesThis", money(sales, "TotalThisSales"))
        .cell("SalesLast", money(sales, "TotalLastSales"));
    LoadOpenOrders();
}

void CustomerAccountingTabs::LoadOpenOrders() {
    const int qtyDecimals = GetPastelDecimals(0);
    gridorders.clearRows();
    orderTotals_.clear();
    PastelQuery q{customer_sql::openOrders};
    q.q.param("CustomerCode", page_.CustomerCode());
    ShownMoneyTotal home, currency;  // the sums of the cells as shown
    int rows = 0;
    for (q.open(); !q.q.eof(); q.q.next(), ++rows) {
        const std::string item = q.q["ItemCode"].asString();
        home.add(q.q["DiscountAmount"].asDouble());
        currency.add(q.q["FCDiscountAmount"].asDouble());
        gridorders.addRow(q.q["DocumentNumber"].asString() + ":" + q.q["LinkNum"].asString())
            .cell("DocumentNumber", q.q["DocumentNumber"].asString())
            .cell("DocumentDate", FormatShortDate(q.q["DocumentDate"].value()))
            .cell("OrderNumber", q.q["OrderNumber"].asString())
            .cell("ItemCode", Poco::trim(item) == "'" ? std::string() : item)
            .cell("Description", q.q["Description"].asString())
            .cell("Qty", FormatThousands(q.q["Qty"].asDouble(), qtyDecimals))
            .cell("QtyLeft", FormatThousands(q.q["QtyLeft"].asDouble(), qtyDecimals))
            .cell("HomeValue", FormatThousands(q.q["DiscountAmount"].asDouble(), 2))
            .cell("CurrencyAmount", FormatThousands(q.q["FCDiscountAmount"].asDouble(), 2))
            .cell("Store", q.q["MultiStore"].asString());
    }
    if (rows > 0) orderTotals_ = {FormatThousands(home.value(), 2), FormatThousands(currency.value(), 2)};
}

#include "activitypages/crm_sales_opp_add_item.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_text.h"
#include "library/accounting_lookups.h"
#include "library/currencies.h"
#include "library/periods_ageing.h"
#include "library/prices_tax.h"
#include "library/rounding.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/web/escape.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <utility>

namespace {

// The located items: the search texts go in as bound LIKE patterns; only the main store's rows.
std::string InventoryStatement(bool byDescription, bool byCode) {
    std::string where;
    if (byDescription) where += "A.Description like :DESCRIPTION ESCAPE '\\' and ";
    if (byCode) where += " A.ItemCode like :ITEMCODE ESCAPE '\\' and ";
    std::string buy, adjust, sell;
    for (int i = 1; i <= 13; ++i) {
        char n[3];
        std::snprintf(n, sizeof n, "%02d", i);
        buy += std::string(" + QtyBuyThis") + n;
        adjust += std::string(" + QtyAdjustThis") + n;
        sell += std::string(" - QtySellThis") + n;
    }
    return "SELECT A.ItemCode, A.Description, B.ICDesc, C.StoreCode, (OpeningQty" + buy + adjust + sell +
           " + qtyBuyLast + QtyAdjustLast - QtySellLast) AS StockOnHand "
           "from inventory A "
           "Inner Join MultiStoreTrn C on A.ItemCode = C.ItemCode "
           "Left Outer Join InventoryCategory B on A.Category = B.ICCode "
           "where " + where + " (StoreCode = '' or StoreCode is Null or StoreCode = '   ') "
           "Order by a.Description ";
}

// Opens the inventory statement for the two filters (as typed, untrimmed).
void OpenInventory(data::Query& q, const std::string& search, const std::string& itemcode) {
    const bool byDescription = !Poco::trim(search).empty();
    const bool byCode = !Poco::trim(itemcode).empty();
    SetPastelConnection(q);
    q.setSql(InventoryStatement(byDescription, byCode));
    if (byDescription) q.param("DESCRIPTION", LikeContains(search));
    if (byCode) q.param("ITEMCODE", LikeContains(itemcode));
    q.open();
}

data::Timestamp CreatedOf(data::Query& header) {
    data::Timestamp t;
    if (header.active() && !header["CREATED"].isNull()) t.date = header["CREATED"].asDate();
    else t.date = data::Date::today();
    return t;
}

}  // namespace

Tcrmsalesoppadditem::Tcrmsalesoppadditem(web::PageContext& ctx)
    : OppLinePage(ctx, "crmsalesoppaddproduct.html"),
      itemgrid(this, "itemgrid",
               {{.field = "Item", .title = "Item", .sortable = false, .hidden = true},
                {.field = "Details", .title = "Details", .kind = web::GridColumn::Kind::Markup, .sortable = false},
                {.field = "qty", .title = "Qty", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "price", .title = "Price", .kind = web::GridColumn::Kind::Number, .sortable = false, .editable = true},
                {.field = "discount", .title = "Discount", .kind = web::GridColumn::Kind::Number, .sortable = false,
                 .editable = true},
                {.field = "btnadd", .title = "", .kind = web::GridColumn::Kind::Button, .sortable = false, .caption = "Add"}}) {
    itemgrid.setPaging(web::DataGrid::Paging::Pages, {10});
    edits_.attach(itemgrid, [](const std::string& column, const std::string& value) {
        NumberOf(value, column == "qty" ? "Qty" : column == "price" ? "Price" : "Discount");
    });
    itemgrid.onColumnClick("btnadd", [this](const std::string& code) { AddItemLine(code); });
}

void Tcrmsalesoppadditem::btnsearchproductClick() {
    FSearch = edtproductsearch.text();
    FItemcode = Poco::toUpper(edtitemcode.text());
    listSearch_ = FSearch;
    listItemcode_ = FItemcode;
    LoadItemGrid();
}

void Tcrmsalesoppadditem::LoadItemGrid() {
    itemgrid.clearRows();
    edits_.clear();
    const std::string search = std::exchange(FSearch, {});
    if (Poco::trim(search).empty() && Poco::trim(FItemcode).empty()) return;

    auto& s = UserSession();
    data::Query q;
    OpenInventory(q, search, FItemcode);
    const int sellingDecimals = GetPastelDecimals(1);
    const std::string store = s.ContactType == 1 || s.ContactType == 2 ? GetUserStore() : std::string();
    const data::Timestamp created = CreatedOf(s.tblOppHeader);
    const int regime = s.ContactType == 2 ? GetDefaultPriceRegime() : 0;
    for (; !q.eof(); q.next()) {
        const std::string code = Poco::trim(q["ItemCode"].asString());
        std::string price;
        double discount = 0;
        if (s.ContactType == 1) {
            bool found = false;
            price = FixedText(GetCustomerItemPrice(code, store, s.CustomerNo, created, 1, discount, found), sellingDecimals);
        } else if (s.ContactType == 2) {
            price = FixedText(GetRegimePrice(code, store, regime), sellingDecimals);
        }
        itemgrid.addRow(code)
            .cell("Item", code)
            .markup("Details", web::raw(web::escapeHtml(code) + "<br>" +
                                        web::escapeHtml(Poco::trim(q["Description"].asString()))))
            .cell("qty", "1")
            .cell("price", price)
            .cell("discount", FixedText(discount, 2));
    }
}

bool Tcrmsalesoppadditem::AddItemLine(const std::string& itemCode) {
    auto& s = UserSession();
    try {
        if (Poco::trim(itemCode).empty()) return false;
        const double q = NumberOf(edits_.value(itemCode, "qty"), "Qty");
        double p = NumberOf(edits_.value(itemCode, "price"), "Price");
        double d = NumberOf(edits_.value(itemCode, "discount"), "Discount");
        bool f = d != 0;
        auto& header = s.tblOppHeader;
        AddOppLine([&](data::Query& line) {
            line["PRODUCT"] = itemCode;
            line["DESCRIPTION"] = GetItemDescription(itemCode);
            line["QTY"] = q;
            line["VAT"] = GetItemTaxCode(s.CustomerNo, itemCode);
            line["UNIT"] = GetItemUnitSize(itemCode);
            const std::string store = line["STORE"].asString();
            const data::Timestamp created = CreatedOf(header);
            line["COSTPRICE"] = GetItemCost(itemCode, store, GetPastelPeriod(created), false);
            const int currency = header["CURRCODE"].asInteger();
            const double rate = header["EXCHRATE"].asDouble();
            auto converted = [&](double amount) {
                bool failed = false;
                const double foreign = ConvertToForeign(currency, false, amount, rate, &failed);
                if (failed) throw web::UserError("The price could not be converted to the opportunity's currency.");
                return foreign;
            };
            if (s.ContactType == 1) {
                if (p == 0) p = GetCustomerItemPrice(itemCode, store, s.CustomerNo, created, line["QTY"].asDouble(), d, f);
                if (f && d != 0) {
                    line["FUNITPRICE"] = converted(p);
                    line["DISCOUNT"] = d;
                } else if (f) {
                    line["FUNITPRICE"] = p;   // the customer's own price, in its own currency
                } else {
                    line["FUNITPRICE"] = converted(p);
                }
            } else if (s.ContactType == 2) {
                const double price = p != 0 ? p : GetRegimePrice(itemCode, store, GetDefaultPriceRegime());
                line["FUNITPRICE"] = converted(price);
            }
        });
        s.tblOppLine.refreshRecord();
    } catch (const std::exception& e) {
        Poco::Logger::get("Tcrmsalesoppadditem").warning("Item %s not added: %s", itemCode, std::string(e.what()));
        showMessage(web::Html("The product was not added: " + std::string(e.what())), web::MessageKind::Error);
        return false;
    }
    alert("Product has been added");
    return true;
}

web::Html Tcrmsalesoppadditem::pageTag(const std::string& upperName) {
    if (upperName == "PRODUCTLIST") return RenderProductList();
    return {};
}

web::Html Tcrmsalesoppadditem::RenderProductList() {
    const std::string& search = listSearch_;   // kept until the next search, as the grid's rows are
    const std::string& itemcode = listItemcode_;
    if (Poco::trim(search).empty() && Poco::trim(itemcode).empty()) return {};

    data::Query q;
    OpenInventory(q, search, itemcode);
    std::string body;
    int count = 0;
    for (; !q.eof(); q.next()) {
        const std::string code = Poco::trim(q["ItemCode"].asString());
        if (!itemgrid.rows().empty()) {
            bool inGrid = false;   // an entry adds what its grid row says; items beyond it are not offered
            for (const auto& r : itemgrid.rows()) inGrid = inGrid || r.key == code;
            if (!inGrid) continue;
        }
        ++count;
        body += "<li ui-field-contain>\r\n";
        body += "<h2>" + web::escapeHtml(Poco::trim(LeftChars(q["Description"].asString(), 30))) + "...</h2>\r\n";
        body += "Item code: " + web::escapeHtml(code) + "<br/>\r\n";
        body += "Category : " + web::escapeHtml(Poco::trim(q["ICDesc"].asString())) + "<br/>\r\n";
        body += "Stock: " + web::escapeHtml(data::format::real(q["StockOnHand"].asDouble())) + "<br/>\r\n";
        body += "<a href=\"\" data-role=\"button\" class=\"ui-btn ui-btn-inline\" onclick=\"";
        productlist.appendClickAttr(body, code);
        body += "\">Add</a>\r\n</li>\r\n";
    }
    std::string out =
        "<ul data-role=\"listview\" data-autodividers=\"true\" data-inset=\"true\" data-filter=\"true\" "
        "data-filter-placeholder=\"Filter product...\">\r\n"
        "<li data-role=\"list-divider\">Located Inventory <span class=\"ui-li-count\">" +
        std::to_string(count) + "</span></li>\r\n";
    return web::raw(out + body + "</ul>\r\n");
}

#include "activitypages/crm_sales_opp_add_item.h"

#include "accountpages/account_list_page.h"
#include "activitypages/inventory_search.h"
#include "library/accounting_lookups.h"
#include "library/currencies.h"
#include "library/display_formats.h"
#include "library/periods_ageing.h"
#include "library/prices_tax.h"
#include "library/rounding.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/data/value.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <utility>

namespace {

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
                {.field = "btnadd", .title = "", .kind = web::GridColumn::Kind::Button, .sortable = false, .caption = "Add"}}),
      edits_(itemgrid, {LineQuantityColumn("qty", "", "Qty"),
                        {"price", "", "Price", ProductColumn::Kind::Number},
                        LineDiscountColumn("discount", "", "Discount")}) {
    itemgrid.setPaging(web::DataGrid::Paging::Pages, {10});
    itemgrid.onColumnClick("btnadd", [this](const std::string& code) { AddItemLine(code); });
    // A discount left at 0 gives the line the customer's discount (an item of a discount type
    // that takes none is stored with 0 whatever was typed).
    if (UserSession().Loggedin) ShowNewLineDiscount("A discount of 0 gives the line the customer's discount of ");
}

void Tcrmsalesoppadditem::btnsearchproductClick() {
    search_.take(edtproductsearch.text(), edtitemcode.text());
    LoadItemGrid();
}

void Tcrmsalesoppadditem::LoadItemGrid() {
    data::Query q;
    if (!search_.start(edits_, q)) return;

    auto& s = UserSession();
    const int sellingDecimals = GetPastelDecimals(kSellingDecimals);
    edits_.setDecimals({{"qty", GetPastelDecimals(kQuantityDecimals)}, {"price", sellingDecimals}});
    ItemPriceProposal proposal(s.ContactType, s.CustomerNo, CreatedOf(s.tblOppHeader));
    for (; !q.eof(); q.next()) {
        const std::string code = Poco::trim(q["ItemCode"].asString());
        double discount = 0;
        const auto proposed = proposal(code, discount);
        const std::string price = proposed ? FixedText(*proposed, sellingDecimals) : std::string();
        itemgrid.addRow(code)
            .cell("Item", code)
            .markup("Details", ItemDetailsMarkup(code, q["Description"].asString()))
            .cell("qty", "1")
            .cell("price", price)
            .cell("discount", FixedText(discount, 2));
    }
    if (const std::string warning = proposal.MissingPriceWarning(); !warning.empty())
        showMessage(web::Html(warning), web::MessageKind::Warning);
}

bool Tcrmsalesoppadditem::AddItemLine(const std::string& itemCode) {
    auto& s = UserSession();
    double typed = 0, taken = 0;   // the discount typed and the one the stored line took
    try {
        if (Poco::trim(itemCode).empty()) return false;
        const double q = edits_.number(itemCode, "qty");
        double p = edits_.number(itemCode, "price");
        double d = edits_.number(itemCode, "discount");
        typed = d;
        bool f = d != 0;
        auto& header = s.tblOppHeader;
        AddOppLine([&](data::Query& line) {
            line["PRODUCT"] = itemCode;
            line["DESCRIPTION"] = GetItemDescription(itemCode);
            line["QTY"] = q;
            // A customer's own tax override applies to its lines only (a prospect's code may be a customer's).
            line["VAT"] = GetItemTaxCode(s.ContactType == 1 ? s.CustomerNo : std::string(), itemCode);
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
                // Rounded to the selling decimals, a price may come to nothing: no line of price 0.
                if (amount != 0 && foreign == 0)
                    throw web::UserError("The price " + data::format::real(amount) + " comes to 0 at the " +
                                         std::to_string(GetPastelDecimals(kSellingDecimals)) +
                                         " decimals of the opportunity's currency.");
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
        taken = s.tblOppLine["DISCOUNT"].asDouble();
    } catch (const std::exception& e) {
        Poco::Logger::get("Tcrmsalesoppadditem").warning("Item %s not added: %s", itemCode, std::string(e.what()));
        showMessage(web::Html(SaveFailureText(e, "The product was not added: " + FailureReason(e))), web::MessageKind::Error);
        return false;
    }
    alert("Product has been added" + TakenDiscountNote(itemCode, typed, taken));
    return true;
}

std::string Tcrmsalesoppadditem::TakenDiscountNote(const std::string& itemCode, double typed, double taken) {
    // The grid does not show the stored line: a discount other than the one typed is named.
    if (taken == typed) return {};
    if (taken == 0 && !ItemTakesLineDiscount(itemCode)) return ". This item takes no discount, so the line has none.";
    const std::string percent = FormatFixed(taken, 2) + " %";
    if (taken == UserSession().NewOppLineDiscount()) return " with the customer's discount of " + percent + ".";
    return " with the customer's discount of " + percent + " for this item.";
}

web::Html Tcrmsalesoppadditem::pageTag(const std::string& upperName) {
    if (upperName == "PRODUCTLIST") return RenderProductList();
    return {};
}

web::Html Tcrmsalesoppadditem::RenderProductList() {
    return RenderLocatedInventory(search_.FItemcode);
}

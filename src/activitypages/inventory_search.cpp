#include "activitypages/inventory_search.h"

#include "library/prices_tax.h"
#include "library/sql_text.h"
#include "library/text_cut.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"

#include <Poco/String.h>

#include <cstdio>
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

}  // namespace

void OpenInventorySearch(data::Query& q, const std::string& search, const std::string& itemcode) {
    const bool byDescription = !Poco::trim(search).empty();
    const bool byCode = !Poco::trim(itemcode).empty();
    SetPastelConnection(q);
    q.setSql(InventoryStatement(byDescription, byCode));
    if (byDescription) q.param("DESCRIPTION", LikeContains(search));
    if (byCode) q.param("ITEMCODE", LikeContains(itemcode));
    q.open();
}

web::Html ItemDetailsMarkup(const std::string& code, const std::string& description) {
    return web::raw(web::escapeHtml(code) + "<br>" + web::escapeHtml(Poco::trim(description)));
}

web::Html RenderLocatedInventory(const std::string& itemcode) {
    if (Poco::trim(itemcode).empty()) return {};

    data::Query q;
    OpenInventorySearch(q, {}, itemcode);
    std::string body;
    int count = 0;
    for (; !q.eof(); q.next()) {
        const std::string code = Poco::trim(q["ItemCode"].asString());
        ++count;
        body += "<li ui-field-contain>\r\n";
        body += "<h2>" + web::escapeHtml(Poco::trim(LeftChars(q["Description"].asString(), 30))) + "...</h2>\r\n";
        body += "Item code: " + web::escapeHtml(code) + "<br/>\r\n";
        body += "Category : " + web::escapeHtml(Poco::trim(q["ICDesc"].asString())) + "<br/>\r\n";
        body += "Stock: " + web::escapeHtml(data::format::real(q["StockOnHand"].asDouble())) + "<br/>\r\n";
        body += "<form>\r\n<fieldset class=\"ui-grid-a\">\r\n<label for=\"EDTQTY\">Quantity:</label>\r\n"
                "<div class=\"ui-block-a\">\r\n"
                "<Input value=\"1\" type=\"number\" name=\"EDTQTY\" id=\"EDTQty\" min=\"0\" step=\"0.01\"></div>\r\n"
                "<div class=\"ui-block-b\">\r\n";
        const std::string attr = web::escapeAttr(code);
        body += "<a href=\"\" data-role=\"button\" id=\"BTNADD\" name=\"" + attr + "\" data-theme=\"a\" product=\"" + attr +
                "\" class=\"ui-btn ui-btn-inline\">Add</a></div>\r\n</fieldset>\r\n</form>\r\n</li>\r\n";
    }
    std::string out =
        "<ul data-role=\"listview\" data-autodividers=\"true\" data-inset=\"true\" data-filter=\"true\" "
        "data-filter-placeholder=\"Filter product...\">\r\n"
        "<li data-role=\"list-divider\">Located Inventory <span class=\"ui-li-count\">" +
        std::to_string(count) + "</span></li>\r\n";
    return web::raw(out + body + "</ul>\r\n");
}

namespace {
constexpr int kCustomerAccount = 1, kProspectAccount = 2;
}

ItemPriceProposal::ItemPriceProposal(int accountType, std::string account, data::Timestamp date)
    : type_(accountType), account_(std::move(account)), date_(date) {
    if (type_ == kCustomerAccount || type_ == kProspectAccount) store_ = GetUserStore();
    if (type_ == kProspectAccount) regime_ = GetDefaultPriceRegime();
}

std::optional<double> ItemPriceProposal::operator()(const std::string& code, double& discount) {
    discount = 0;
    std::optional<double> price;
    if (type_ == kCustomerAccount) {
        bool found = false;
        price = GetCustomerItemPrice(code, store_, account_, date_, 1, discount, found);
    } else if (type_ == kProspectAccount) {
        price = GetRegimePrice(code, store_, regime_);
    }
    if (price && *price == 0) missing_.push_back(code);
    return price;
}

std::string ItemPriceProposal::MissingPriceWarning() const {
    if (missing_.empty()) return {};
    const std::string store = Poco::trim(store_).empty() ? "the main store" : "store " + Poco::trim(store_);
    std::string items;
    for (const auto& code : missing_) items += (items.empty() ? "" : ", ") + code;
    return "No price was found in " + store + " for " + items + ".";
}

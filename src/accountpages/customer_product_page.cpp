#include "accountpages/customer_product_page.h"

#include "accountpages/info_page_parts.h"
#include "corepages/page_navigation.h"
#include "library/display_formats.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
// Both ends of the range belong to it; codes compare as the column stores them (byte by byte).
constexpr const char* productSales =
    "SELECT DocumentType, DocumentNumber, ItemCode, DDate as DocumentDate, Qty , DiscountAmount From HistoryLines "
    "Where SearchType = 4 and CustomerCode = :CUSTOMER and DocumentType In (3,4) and ItemCode >= :ITEMSTART and "
    "ItemCode <= :ITEMEND Order by ItemCode, DDate";
}  // namespace sql

constexpr int kItemCodeLength = 15;
}  // namespace

Tcrmcustomerproduct::Tcrmcustomerproduct(web::PageContext& ctx) : ClassicPage(ctx, "crmcustomerproduct.html") {
    setTitle("Customer Product Sales");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    edtItemStart.setMaxLength(kItemCodeLength);
    edtItemEnd.setMaxLength(kItemCodeLength);
}

web::Html Tcrmcustomerproduct::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "CUSTOMERPRODUCTS") return RenderProductSales();
    return {};
}

web::Html Tcrmcustomerproduct::RenderProductSales() {
    data::Query q;
    SetPastelConnection(q);
    q.setSql(sql::productSales);
    // The range as typed (not trimmed), in upper case (ASCII letters only).
    q.param("CUSTOMER", UserSession().CustomerNo)
        .param("ITEMSTART", Poco::toUpper(edtItemStart.text()))
        .param("ITEMEND", Poco::toUpper(edtItemEnd.text()))
        .open();
    TagLines out;
    ItemDescriptions descriptions;
    ShownMoneyTotal total;  // the sum of the cells as shown
    for (; !q.eof(); q.next()) {
        const bool invoice = q["DocumentType"].asInteger() == 3;
        const double qty = q["Qty"].asDouble(), amount = q["DiscountAmount"].asDouble();
        total.add(invoice ? amount : -amount);
        out.line(std::string("<tr><th>") + (invoice ? "Invoice" : "Credit") + "</th>" +
                 Cell(Poco::trim(q["DocumentNumber"].asString())) + Cell(ShortDate(q["DocumentDate"].value())) +
                 Cell(Poco::trim(q["ItemCode"].asString())) + Cell(descriptions.of(q["ItemCode"].asString())) +
                 RightCell(Money(qty)) + RightCell(UnitPrice(amount, qty)) + RightCell(Money(amount)) + "</tr>");
    }
    out.line("<tr><th>&nbsp;</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>"
             "<td>&nbsp;</td>" + RightCell(Money(total.value())) + "</tr>");
    return out.html();
}

void Tcrmcustomerproduct::btnSearchClick() {
    auto& s = UserSession();
    s.conPastel.disconnect();
    s.conPastel.connect();
}

void Tcrmcustomerproduct::btnReturnClick() { GoToRegisteredPage(*this, "Tcrmcustomerinfo"); }

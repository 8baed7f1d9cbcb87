#include "accountpages/supplier_info_page.h"

#include "accountpages/info_page_parts.h"
#include "corepages/page_navigation.h"
#include "library/display_formats.h"
#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {

namespace sql {
constexpr const char* labels =
    "SELECT SupplCode, SupplDesc, PostAddress01, PostAddress02, PostAddress03, PostAddress04, PostAddress05, "
    "DelAddress01, DelAddress02, DelAddress03, DelAddress04, DelAddress05, Contact, Telephone, Fax, CellPhone, Email "
    "from Suppliermaster Where SupplCode = :CODE";
constexpr const char* info =
    "SELECT A.Category,A.ExemptRef, A.LastCrDate, A.LastCrAmount, A.Blocked, A.CurrencyCode, A.CreditLimit, "
    "A.UserDefined01, A.UserDefined02, A.UserDefined03, A.UserDefined04, A.UserDefined05, B.SCDesc, IF( "
    "A.CurrencyCode=0, 'Home', C.CurrDesc ) as CurrencyName from SupplierMaster A Left Outer Join SupplierCategories "
    "B on A.Category=B.SCCode Left Outer Join CurrencyFile C on C.CurrCode=A.CurrencyCode Where A.SupplCode = :CODE";
// The supplier code is compared with the CustomerCode column of the document lines.
constexpr const char* products =
    "SELECT DocumentType, ItemCode, Sum( Qty ) as Qty, Sum( DiscountAmount ) as DiscountAmount From HistoryLines "
    "Where SearchType = 4 and CustomerCode = :CODE and DocumentType In (8,9) Group by Documenttype, ItemCode";
// On the CRM database.
constexpr const char* contacts =
    "SELECT ContactCode, Contact, Telephone, CellPhone, Fax, Email, Address1, Address2, Address3, Address4, Address5, "
    "Name FROM SupplierContact Where Code = :CODE Order by ContactCode";

// SalesThis01 to SalesThis12 and SalesLast01 to SalesLast12 with the sum of each year: period 13
// is not read.
std::string purchases() {
    std::string cols, thisSum, lastSum;
    for (int p = 1; p <= 12; ++p) {
        cols += NumberedColumn("SalesThis", p, 1, 12) + ", ";
        thisSum += (p > 1 ? " + " : "") + NumberedColumn("SalesThis", p, 1, 12);
    }
    for (int p = 1; p <= 12; ++p) {
        cols += NumberedColumn("SalesLast", p, 1, 12) + ", ";
        lastSum += (p > 1 ? " + " : "") + NumberedColumn("SalesLast", p, 1, 12);
    }
    return "SELECT " + cols + "(" + thisSum + ") AS TotalThisSales, (" + lastSum +
           ") AS TotalLastSales FROM SUPPLIERMASTER WHERE SupplCode = :CODE";
}
}  // namespace sql

// A query on the accounting connection for the current supplier.
void openForSupplier(data::Query& q, const std::string& statement) {
    SetPastelConnection(q);
    q.setSql(statement);
    q.param("CODE", UserSession().Supplier).open();
}

std::string trimmed(data::Query& q, const char* column) { return Poco::trim(q[column].asString()); }

}  // namespace

TcrmSupplierInfo::TcrmSupplierInfo(web::PageContext& ctx) : ClassicPage(ctx, "crmsuppliercontact.html") {
    setTitle("Supplier Info");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
}

void TcrmSupplierInfo::IWAppFormCreate() {
    const std::string code = UserSession().Supplier;
    data::Query q;
    openForSupplier(q, sql::labels);
    const auto value = [&q](const char* column) { return q.eof() ? std::string() : q[column].asString(); };
    lblname.setText(NameLabelText(value("SupplDesc"), code));
    lblpostaddress.setText(AddressLabelText({value("PostAddress01"), value("PostAddress02"), value("PostAddress03"),
                                             value("PostAddress04"), value("PostAddress05")}));
    lbldeladdress.setText(AddressLabelText({value("DelAddress01"), value("DelAddress02"), value("DelAddress03"),
                                            value("DelAddress04"), value("DelAddress05")}));
    lblcontact.setHtml(
        ContactLabelHtml(value("Contact"), value("Telephone"), value("Fax"), value("CellPhone"), value("Email")));
}

web::Html TcrmSupplierInfo::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "SUPPLIERCONTACT") return RenderContact();
    if (upperName == "SUPPLIERPURCHASES") return RenderPurchases();
    if (upperName == "SUPPLIERBALANCE") return RenderBalance();
    if (upperName == "SUPPLIERINFO") return RenderInfo();
    if (upperName == "SUPPLIERPRODUCTS") return RenderProducts();
    if (upperName == "SUPPLIERTAG") return RenderTags();
    return {};
}

web::Html TcrmSupplierInfo::RenderInfo() {
    data::Query q;
    openForSupplier(q, sql::info);
    return AccountDetailsGrid(q, "SCDesc", &GetSupplierUserTitle);
}

web::Html TcrmSupplierInfo::RenderBalance() {
    return RenderBalanceGrid("SupplierMaster", "SupplCode", UserSession().Supplier);
}

web::Html TcrmSupplierInfo::RenderPurchases() {
    data::Query q;
    openForSupplier(q, sql::purchases());
    return SalesPeriodGrid(q, 12);
}

web::Html TcrmSupplierInfo::RenderProducts() {
    data::Query q;
    openForSupplier(q, sql::products);
    TagLines out;
    ItemDescriptions descriptions;
    ShownMoneyTotal total;  // the sum of the cells as shown
    for (; !q.eof(); q.next()) {
        const bool invoice = q["DocumentType"].asInteger() == 8;
        const double qty = q["Qty"].asDouble(), amount = q["DiscountAmount"].asDouble();
        total.add(invoice ? amount : -amount);
        out.line(std::string("<tr><th>") + (invoice ? "Invoice" : "Credit") + "</th>" + Cell(trimmed(q, "ItemCode")) +
                 Cell(descriptions.of(q["ItemCode"].asString())) + RightCell(Money(qty)) +
                 RightCell(UnitPrice(amount, qty)) + RightCell(Money(amount)) + "</tr>");
    }
    out.line("<tr><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>" +
             RightCell(Money(total.value())) + "</tr>");
    return out.html();
}

web::Html TcrmSupplierInfo::RenderTags() { return RenderAccountTags(kAccountSupplier, UserSession().Supplier); }

web::Html TcrmSupplierInfo::RenderContact() {
    auto& s = UserSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::contacts, s.TransDefault};
    q.param("CODE", s.Supplier).open();
    const ContactTags tags(kAccountSupplier, s.Supplier);
    TagLines out;
    for (; !q.eof(); q.next()) {
        const std::string code = q["ContactCode"].asString();
        if (Poco::trim(code).empty()) continue;
        ContactRow c{code, q["Contact"].asString(), q["Telephone"].asString(), q["CellPhone"].asString(),
                     q["Email"].asString(), q["Fax"].asString(), {q["Name"].asString()}};
        for (int n = 1; n <= 5; ++n) c.addressLines.push_back(q["Address" + std::to_string(n)].asString());
        AddContactRows(out, c, tags.tagsOf(code), nullptr);
    }
    return out.html();
}

void TcrmSupplierInfo::ContactListColumns0Click(const std::string& code) { StartNewTask(*this, kAccountSupplier, code); }

void TcrmSupplierInfo::btnnewtaskClick() { StartNewTask(*this, kAccountSupplier, ""); }

void TcrmSupplierInfo::btnsearchClick() { GoToRegisteredPage(*this, "TcrmSupplier"); }

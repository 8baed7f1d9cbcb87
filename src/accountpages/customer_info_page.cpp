#include "accountpages/customer_info_page.h"

#include "accountpages/info_page_parts.h"
#include "corepages/page_navigation.h"
#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {

namespace sql {
constexpr const char* labels =
    "SELECT A.CustomerCode, A.CustomerDesc, A.PostAddress01, A.PostAddress02, A.PostAddress03, A.PostAddress04, "
    "A.PostAddress05, B.Contact, B.Telephone, B.Cell, B.Fax, B.DelAddress01, B.DelAddress02, B.DelAddress03, "
    "B.DelAddress04, B.DelAddress05, B.Email From CustomerMaster A inner join DeliveryAddresses B on A.CustomerCOde = "
    "B.CustomerCode Where A.CustomerCode = :CODE and B.CustDelivCode = ''";
constexpr const char* info =
    "SELECT A.Category,A.ExemptRef, A.LastCrDate, A.LastCrAmount, A.Blocked, A.CurrencyCode, A.CreditLimit, "
    "A.UserDefined01, A.UserDefined02, A.UserDefined03, A.UserDefined04, A.UserDefined05, B.CCDesc, IF( "
    "A.CurrencyCode=0, 'Home', C.CurrDesc ) as CurrencyName from CustomerMaster A Left Outer Join CustomerCategories "
    "B on A.Category=B.CCCode Left Outer Join CurrencyFile C on C.CurrCode=A.CurrencyCode Where A.CustomerCode = :CODE";
constexpr const char* openOrders =
    "SELECT A.DocumentNumber, A.DocumentDate, A.OrderNumber, B.ItemCode, B.Description, B.Qty, B.QtyLeft, "
    "B.DiscountAmount, B.FCDiscountAmount, B.MultiStore FROM HistoryHeader A Inner Join HistoryLines B on "
    "B.DocumentNumber = A.DocumentNumber and B.DocumentType = A.DocumentType Where A.DocumentType = 102 and "
    "A.CustomerCode = :CODE and B.QtyLeft <> 0 Order by A.DocumentNumber, B.LinkNum";
constexpr const char* products =
    "SELECT DocumentType, ItemCode, Sum( Qty ) as Qty, Sum( DiscountAmount ) as DiscountAmount From HistoryLines "
    "Where SearchType = 4 and CustomerCode = :CODE and DocumentType In (3,4) Group by Documenttype, ItemCode";
constexpr const char* contacts =
    "SELECT B.CustDelivCode, B.Contact, B.Telephone, B.Cell, B.Fax, B.DelAddress01, B.DelAddress02, B.DelAddress03, "
    "B.DelAddress04, B.DelAddress05, B.Email from DeliveryAddresses B where B.CustomerCOde = :CODE Order by "
    "B.CustDelivCode";

// SalesThis01 to SalesThis13 and SalesLast01 to SalesLast13 with the sum of each year.
std::string sales() {
    std::string cols, thisSum, lastSum;
    for (const char* stem : {"SalesThis", "SalesLast"}) {
        std::string& sum = stem[5] == 'T' ? thisSum : lastSum;
        for (int p = 1; p <= 13; ++p) {
            cols += NumberedColumn(stem, p, 1, 13) + ", ";
            sum += (p > 1 ? " + " : "") + NumberedColumn(stem, p, 1, 13);
        }
    }
    return "SELECT " + cols + "(" + thisSum + ") AS TotalThisSales, (" + lastSum +
           ") AS TotalLastSales FROM CUSTOMERMASTER WHERE CustomerCode = :CODE";
}
}  // namespace sql

// A query on the accounting connection for the current customer.
void openForCustomer(data::Query& q, const std::string& statement) {
    SetPastelConnection(q);
    q.setSql(statement);
    q.param("CODE", UserSession().CustomerNo).open();
}

std::string trimmed(data::Query& q, const char* column) { return Poco::trim(q[column].asString()); }

}  // namespace

Tcrmcustomerinfo::Tcrmcustomerinfo(web::PageContext& ctx) : ClassicPage(ctx, "crmcustomercontact.html") {
    setTitle("Customer Contact");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
    btnNote.setVisible(false);
}

void Tcrmcustomerinfo::IWAppFormCreate() {
    const std::string code = UserSession().CustomerNo;
    data::Query q;
    openForCustomer(q, sql::labels);
    const auto value = [&q](const char* column) { return q.eof() ? std::string() : q[column].asString(); };
    lblname.setText(NameLabelText(value("CustomerDesc"), code));
    lblpostaddress.setText(AddressLabelText({value("PostAddress01"), value("PostAddress02"), value("PostAddress03"),
                                             value("PostAddress04"), value("PostAddress05")}));
    lbldeladdress.setText(AddressLabelText({value("DelAddress01"), value("DelAddress02"), value("DelAddress03"),
                                            value("DelAddress04"), value("DelAddress05")}));
    lblcontact.setHtml(ContactLabelHtml(value("Contact"), value("Telephone"), value("Fax"), value("Cell"), value("Email")));
}

web::Html Tcrmcustomerinfo::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "CUSTOMERCONTACT") return RenderContacts();
    if (upperName == "CUSTOMERSALES") return RenderSales();
    if (upperName == "CUSTOMERBALANCE") return RenderBalance();
    if (upperName == "CUSTOMERINFO") return RenderInfo();
    if (upperName == "CUSTOMERPRODUCTS") return RenderProducts();
    if (upperName == "OPENORDERS") return RenderOpenOrders();
    if (upperName == "CUSTOMERTAG") return RenderTags();
    return {};
}

web::Html Tcrmcustomerinfo::RenderInfo() {
    data::Query q;
    openForCustomer(q, sql::info);
    return AccountDetailsGrid(q, "CCDesc", &GetCustomerUserTitle);
}

web::Html Tcrmcustomerinfo::RenderBalance() {
    return RenderBalanceGrid("CustomerMaster", "CustomerCode", UserSession().CustomerNo);
}

web::Html Tcrmcustomerinfo::RenderSales() {
    data::Query q;
    openForCustomer(q, sql::sales());
    return SalesPeriodGrid(q, 13);   // twelve period rows; the totals are those of all 13 periods
}

web::Html Tcrmcustomerinfo::RenderOpenOrders() {
    data::Query q;
    openForCustomer(q, sql::openOrders);
    TagLines out;
    ShownMoneyTotal total;  // the sum of the cells as shown
    for (; !q.eof(); q.next()) {
        const std::string item = trimmed(q, "ItemCode");
        const double amount = q["FCDiscountAmount"].asDouble();
        total.add(amount);
        out.line("<tr>" + Cell(trimmed(q, "DocumentNumber")) + Cell(ShortDate(q["DocumentDate"].value())) +
                 Cell(trimmed(q, "OrderNumber")) + (item == "'" ? "<td>&nbsp;</td>" : Cell(item)) +
                 Cell(trimmed(q, "Description")) + RightCell(FormatFixed(q["QtyLeft"].asDouble(), 4)) +
                 RightCell(Money(amount)) + Cell(trimmed(q, "MultiStore"), true) + "</tr>");
    }
    out.line("<tr><th>&nbsp;</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>" + RightCell("Total") +
             RightCell(Money(total.value())) + "<td>&nbsp;</td></tr>");
    return out.html();
}

web::Html Tcrmcustomerinfo::RenderProducts() {
    data::Query q;
    openForCustomer(q, sql::products);
    TagLines out;
    ItemDescriptions descriptions;
    ShownMoneyTotal total;  // the sum of the cells as shown
    for (; !q.eof(); q.next()) {
        const bool invoice = q["DocumentType"].asInteger() == 3;
        const double qty = q["Qty"].asDouble(), amount = q["DiscountAmount"].asDouble();
        total.add(invoice ? amount : -amount);
        out.line("<tr>" + Cell(invoice ? "Invoice" : "Credit") + Cell(trimmed(q, "ItemCode")) +
                 Cell(descriptions.of(q["ItemCode"].asString())) + RightCell(Money(qty)) +
                 RightCell(UnitPrice(amount, qty)) + RightCell(Money(amount)) + "</tr>");
    }
    out.line("<tr><th>&nbsp;</th><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>" +
             RightCell(Money(total.value())) + "</tr>");
    return out.html();
}

web::Html Tcrmcustomerinfo::RenderTags() { return RenderAccountTags(kAccountCustomer, UserSession().CustomerNo); }

web::Html Tcrmcustomerinfo::RenderContacts() {
    const std::string customer = UserSession().CustomerNo;
    data::Query q;
    openForCustomer(q, sql::contacts);
    const ContactTags tags(kAccountCustomer, customer);
    TagLines out;
    for (; !q.eof(); q.next()) {
        const std::string code = q["CustDelivCode"].asString();
        if (Poco::trim(code).empty()) continue;   // the account's own address: the labels show it
        ContactRow c{code, q["Contact"].asString(), q["Telephone"].asString(), q["Cell"].asString(),
                     q["Email"].asString(), q["Fax"].asString(), {}};
        for (int n = 1; n <= 5; ++n) c.addressLines.push_back(q[NumberedColumn("DelAddress", n, 1, 5)].asString());
        AddContactRows(out, c, tags.tagsOf(code), &ContactList);
    }
    return out.html();
}

void Tcrmcustomerinfo::ContactListColumns0Click(const std::string& code) { StartNewTask(*this, kAccountCustomer, code); }

void Tcrmcustomerinfo::btnnewtaskClick() { StartNewTask(*this, kAccountCustomer, ""); }

void Tcrmcustomerinfo::btnsalesoppClick() { StartNewOpportunity(*this, kAccountCustomer); }

void Tcrmcustomerinfo::btnSalesClick() { GoToRegisteredPage(*this, "Tcrmcustomerproduct"); }

void Tcrmcustomerinfo::btncustinfoClick() { GoToRegisteredPage(*this, "Tcrmrepcustinfo"); }

void Tcrmcustomerinfo::btncustomerbudgetClick() { GoToRegisteredPage(*this, "Tcrmbudgetreport"); }

void Tcrmcustomerinfo::btncustomercreateClick() {
    UserSession().CreateType = 1;
    GoToRegisteredPage(*this, "Tcrmquickcreate");
}

void Tcrmcustomerinfo::btnNoteClick() { GoToRegisteredPage(*this, "Tcrmcustomernote"); }

void Tcrmcustomerinfo::btnsearchClick() { GoToRegisteredPage(*this, "TcrmCustomers"); }

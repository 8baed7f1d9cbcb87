#include "accountpages/customer_list_page.h"

#include "corepages/page_navigation.h"
#include "library/account_access.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
// The access rule's condition goes between the two parts.
constexpr const char* customerSearch =
    "SELECT a.CustomerCode, a.CustomerDesc, B.Contact, B.Telephone, B.Cell, B.Email FROM CUSTOMERMASTER a "
    "Inner Join DeliveryAddresses B on A.CustomerCOde = B.CustomerCode and B.CustDelivCode = '' "
    "where CustomerDesc like :NAME ESCAPE '\\' and (";
constexpr const char* customerOrder = ") order by A.CustomerDesc";
}  // namespace sql
}  // namespace

TcrmCustomers::TcrmCustomers(web::PageContext& ctx)
    : AccountListPage(ctx, {"crmcustomers.html", "Customers", "edtcustomer", "customerlist", "Tcrmcustomerinfo"}) {}

void TcrmCustomers::btnsearchClick() {
    CheckAccountingConnection();
    AccountListPage::btnsearchClick();
}

web::Html TcrmCustomers::RenderCustomerList() {
    const std::string text = takeSearchText();
    if (text.empty()) return {};

    data::Query q;
    SetPastelConnection(q);
    const AccessCondition access = AccessCondition::Customers(CustomerAccess::ForSession());
    q.setSql(sql::customerSearch + access.sql("A.CustomerCode") + sql::customerOrder);
    access.bind(q);
    q.param("NAME", LikeContains(text)).open();

    web::ListView list{grid, "Filter customer...", "Located customers "};
    for (; !q.eof(); q.next()) {
        const std::string code = q["CustomerCode"].asString();
        list.entry(code)
            .heading(Poco::trim(LeftChars(q["CustomerDesc"].asString(), 20)) + "...")
            .line("Phone: ", Poco::trim(q["Telephone"].asString()))
            .line("Cell: ", Poco::trim(q["Cell"].asString()))
            .line("Email: ", Poco::trim(q["Email"].asString()))
            .aside({{"Account: ", code}, {"Contact: ", q["Contact"].asString()}});
    }
    return list.html();
}

bool TcrmCustomers::mayOpen(const std::string& code) { return CustomerAccess::ForSession().Shows(code); }

void TcrmCustomers::storeKey(const std::string& code) { UserSession().CustomerNo = code; }

void TcrmCustomers::btncustomercreateClick() {
    UserSession().CreateType = 1;
    GoToRegisteredPage(*this, "Tcrmquickcreate");
}

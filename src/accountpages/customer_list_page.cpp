#include "accountpages/customer_list_page.h"

#include "corepages/page_navigation.h"
#include "library/account_access.h"
#include "library/list_window.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
// The access rule's condition closes the conditions.
constexpr const char* customerColumns =
    "SELECT a.CustomerCode, a.CustomerDesc, B.Contact, B.Telephone, B.Cell, B.Email";
constexpr const char* customerFrom =
    " FROM CUSTOMERMASTER a "
    "Inner Join DeliveryAddresses B on A.CustomerCOde = B.CustomerCode and B.CustDelivCode = '' "
    "where CustomerDesc like :NAME ESCAPE '\\' and (";
constexpr const char* customerOrder = " order by A.CustomerDesc, A.CustomerCode";
}  // namespace sql
}  // namespace

TcrmCustomers::TcrmCustomers(web::PageContext& ctx)
    : AccountListPage(ctx, {"crmcustomers.html", "Customers", "edtcustomer", "customerlist", "Tcrmcustomerinfo"}) {}

void TcrmCustomers::btnsearchClick() {
    CheckAccountingConnection();
    AccountListPage::btnsearchClick();
}

web::Html TcrmCustomers::RenderCustomerList() { return renderPagedList("Filter customer...", "Located customers "); }

std::size_t TcrmCustomers::listWindow(const std::string& text, std::size_t offset, std::size_t limit,
                                      web::ListView& list) {
    data::Query count, q;
    SetPastelConnection(count);
    SetPastelConnection(q);
    const AccessCondition access = AccessCondition::Customers(CustomerAccess::ForSession());
    const ListStatement st{sql::customerColumns, sql::customerFrom + access.sql("A.CustomerCode") + ")",
                           sql::customerOrder, ListStatement::Window::LimitOffset};
    const std::size_t total = OpenListWindow(st, count, q, offset, limit, [&](data::Query& each) {
        access.bind(each);
        each.param("NAME", LikeContains(text));
    });
    for (; !q.eof(); q.next()) {
        const std::string code = q["CustomerCode"].asString();
        list.entry(code)
            .heading(Poco::trim(LeftChars(q["CustomerDesc"].asString(), 20)) + "...")
            .line("Phone: ", Poco::trim(q["Telephone"].asString()))
            .line("Cell: ", Poco::trim(q["Cell"].asString()))
            .line("Email: ", Poco::trim(q["Email"].asString()))
            .aside({{"Account: ", code}, {"Contact: ", q["Contact"].asString()}});
    }
    return total;
}

bool TcrmCustomers::mayOpen(const std::string& code) { return CustomerAccess::ForSession().Shows(code); }

void TcrmCustomers::storeKey(const std::string& code) { UserSession().CustomerNo = code; }

void TcrmCustomers::btncustomercreateClick() {
    UserSession().CreateType = 1;
    GoToRegisteredPage(*this, "Tcrmquickcreate");
}

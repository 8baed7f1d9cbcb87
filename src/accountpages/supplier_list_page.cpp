/*
 * Lists suppliers from the accounting database for the shared list page: the search text filters
 * on supplier name, an access condition narrows the supplier codes, and each row becomes an entry
 * with phones, email, account and contact. AccountListPage drives paging through listWindow, asks
 * mayOpen before a chosen code is opened, and storeKey puts that code into the session's Supplier
 * for the info page.
 */
#include "accountpages/supplier_list_page.h"

#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/list_window.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* supplierColumns = "SELECT SupplCode, SupplDesc, Contact, Telephone, CellPhone, Email";
// The FROM part leaves a bracket open; listWindow appends the access condition's SQL and the
// closing bracket, so the name filter and the access rule are joined by and.
constexpr const char* supplierFrom = " FROM SUPPLIERMASTER Where SupplDesc like :NAME ESCAPE '\\' and (";
constexpr const char* supplierOrder = " Order by SupplCode";
}  // namespace sql
}  // namespace

TcrmSupplier::TcrmSupplier(web::PageContext& ctx)
    : AccountListPage(ctx, {"crmsupplier.html", "CRM Suppliers", "edtsupplier", "supplierlist", "TcrmSupplierInfo"}) {}

void TcrmSupplier::btnsearchClick() {
    CheckAccountingConnection();
    AccountListPage::btnsearchClick();
}

web::Html TcrmSupplier::RenderSupplierList() { return renderPagedList("Filter supplier...", "Located suppliers "); }

std::size_t TcrmSupplier::listWindow(const std::string& text, std::size_t offset, std::size_t limit,
                                     web::ListView& list) {
    // count serves the pager's total and q the rows of the window; OpenListWindow hands each query
    // to the lambda, which binds the same access parameters and NAME on both, so total and rows
    // follow one filter.
    data::Query count, q;
    SetPastelConnection(count);
    SetPastelConnection(q);
    const AccessCondition access = AccessCondition::Suppliers();
    const ListStatement st{sql::supplierColumns, sql::supplierFrom + access.sql("SupplCode") + ")", sql::supplierOrder,
                           ListStatement::Window::LimitOffset};
    const std::size_t total = OpenListWindow(st, count, q, offset, limit, [&](data::Query& each) {
        access.bind(each);
        each.param("NAME", LikeContains(text));
    });
    for (; !q.eof(); q.next()) {
        const std::string code = q["SupplCode"].asString();
        // The heading is always the first 20 characters of the name plus "...", even when the name
        // is shorter.
        list.entry(code)
            .heading(Poco::trim(LeftChars(q["SupplDesc"].asString(), 20)) + "...")
            .line("Phone: ", Poco::trim(q["Telephone"].asString()))
            .line("Cell: ", Poco::trim(q["CellPhone"].asString()))
            .line("Email: ", Poco::trim(q["Email"].asString()))
            .aside({{"Account: ", code}, {"Contact: ", q["Contact"].asString()}});
    }
    return total;
}

bool TcrmSupplier::mayOpen(const std::string& code) { return AccountNotListed(kAccountSupplier, code); }

void TcrmSupplier::storeKey(const std::string& code) { UserSession().Supplier = code; }

#include "accountpages/supplier_list_page.h"

#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* supplierSearch =
    "SELECT SupplCode, SupplDesc, Contact, Telephone, CellPhone, Email FROM SUPPLIERMASTER "
    "Where SupplDesc like :NAME ESCAPE '\\' and (";
constexpr const char* supplierOrder = ") Order by SupplCode";
}  // namespace sql
}  // namespace

TcrmSupplier::TcrmSupplier(web::PageContext& ctx)
    : AccountListPage(ctx, {"crmsupplier.html", "CRM Suppliers", "edtsupplier", "supplierlist", "TcrmSupplierInfo"}) {}

void TcrmSupplier::btnsearchClick() {
    CheckAccountingConnection();
    AccountListPage::btnsearchClick();
}

web::Html TcrmSupplier::RenderSupplierList() {
    const std::string text = takeSearchText();
    if (text.empty()) return {};

    data::Query q;
    SetPastelConnection(q);
    const AccessCondition access = AccessCondition::Suppliers();
    q.setSql(sql::supplierSearch + access.sql("SupplCode") + sql::supplierOrder);
    access.bind(q);
    q.param("NAME", LikeContains(text)).open();

    web::ListView list{grid, "Filter supplier...", "Located suppliers "};
    for (; !q.eof(); q.next()) {
        const std::string code = q["SupplCode"].asString();
        list.entry(code)
            .heading(Poco::trim(LeftChars(q["SupplDesc"].asString(), 20)) + "...")
            .line("Phone: ", Poco::trim(q["Telephone"].asString()))
            .line("Cell: ", Poco::trim(q["CellPhone"].asString()))
            .line("Email: ", Poco::trim(q["Email"].asString()))
            .aside({{"Account: ", code}, {"Contact: ", q["Contact"].asString()}});
    }
    return list.html();
}

bool TcrmSupplier::mayOpen(const std::string& code) { return AccountNotListed(kAccountSupplier, code); }

void TcrmSupplier::storeKey(const std::string& code) { UserSession().Supplier = code; }

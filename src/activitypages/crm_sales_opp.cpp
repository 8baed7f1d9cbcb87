#include "activitypages/crm_sales_opp.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "library/display_formats.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/list_window.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* salesColumns =
    "SELECT A.ID, A.TITLE, A.REFERENCE, A.ACCOUNT, \r"
    "A.OPTYPE, A.SALES, B.FULLNAME, C.DESCRIPTION AS OPPCATEGORYNAME, \r"
    "D.Title as CMPTitle \r";
// The account access rule on the opportunity's account closes the conditions.
constexpr const char* salesFrom =
    " FROM OPPHEADER A LEFT OUTER JOIN USERDETAILS B ON B.USERID= A.USERID \r"
    "LEFT OUTER JOIN OPPCATEGORY C ON C.ID = A.OPPCATEGORY \r"
    "LEFT OUTER JOIN CMPHEADER D ON D.ID = A.CMPID \r"
    "WHERE A.STATUS = :STATUS AND ";
constexpr const char* salesOrder = " order by A.TITLE, A.ID";
}  // namespace sql
}  // namespace

Tcrmsalesopp::Tcrmsalesopp(web::PageContext& ctx) : ClassicPage(ctx, "crmsalesopp.html") {
    setTitle("CRM Sales Opp");
    options().lockUntilLoaded = true;
    options().lockOnSubmit = true;
    options().renderInvisible = false;
}

web::Html Tcrmsalesopp::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "SALESLIST") return RenderSalesList();
    return {};
}

web::Html Tcrmsalesopp::RenderSalesList() { return salesopppages.render("Filter Sales Opp...", "Sales Opportunities"); }

std::size_t Tcrmsalesopp::SalesListWindow(std::size_t offset, std::size_t limit, web::ListView& list) {
    auto& s = UserSession();
    OpenCRMConnection();
    const CrmAccessCondition access = CrmAccessCondition::ForSession();
    const ListStatement st{sql::salesColumns, sql::salesFrom + access.sql("A.OPTYPE", "A.ACCOUNT"), sql::salesOrder,
                           ListStatement::Window::Rows};
    data::Query count{s.qorcrm, "", s.TransDefault}, q{s.qorcrm, "", s.TransDefault};
    const std::size_t total = OpenListWindow(st, count, q, offset, limit, [&](data::Query& each) {
        access.bind(each);
        each.param("STATUS", 1);
    });
    for (; !q.eof(); q.next()) {
        const std::string account = q["ACCOUNT"].asString();
        list.entry(q["ID"].asString())
            .heading(Poco::trim(LeftChars(q["TITLE"].asString(), 12)) + "...")
            .line("Reference: ", q["REFERENCE"].asString())
            .line("Account: ", account)
            .line("Name: ", GetAccountName(account, q["OPTYPE"].asInteger()))
            .line("Campaign: ", q["CMPTitle"].asString())
            .aside({{"", q["FULLNAME"].asString()},
                    {"", q["OPPCATEGORYNAME"].asString()},
                    {"", FormatFixed(q["SALES"].asDouble(), 2)}});
    }
    return total;
}

void Tcrmsalesopp::salesopplistColumns0Click(const std::string& id) {
    UserSession().AssignSalesID(id);
    MoveToPage<Tcrmsalesoppent>();
}

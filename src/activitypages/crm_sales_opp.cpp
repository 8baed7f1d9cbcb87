#include "activitypages/crm_sales_opp.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "library/display_formats.h"
#include "library/opportunity_access.h"
#include "library/crm_lookups.h"
#include "platform/data/query.h"
#include "session/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* salesList =
    "SELECT A.ID, A.TITLE, A.REFERENCE, A.ACCOUNT, \r"
    "A.OPTYPE, A.SALES, B.FULLNAME, C.DESCRIPTION AS OPPCATEGORYNAME, \r"
    "D.Title as CMPTitle \r"
    "FROM OPPHEADER A LEFT OUTER JOIN USERDETAILS B ON B.USERID= A.USERID \r"
    "LEFT OUTER JOIN OPPCATEGORY C ON C.ID = A.OPPCATEGORY \r"
    "LEFT OUTER JOIN CMPHEADER D ON D.ID = A.CMPID \r"
    "WHERE A.STATUS = :STATUS \r"
    "order by A.TITLE ";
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

web::Html Tcrmsalesopp::RenderSalesList() {
    auto& s = UserSession();
    data::Query q{s.qorcrm, sql::salesList};
    q.param("STATUS", 1).open();

    OpportunityAccess access;
    web::ListView list{salesopplist, "Filter Sales Opp...", "Sales Opportunities"};
    for (; !q.eof(); q.next()) {
        const std::string account = q["ACCOUNT"].asString();
        const int type = q["OPTYPE"].asInteger();
        if (!access.shows(type, account)) continue;
        list.entry(q["ID"].asString())
            .heading(Poco::trim(LeftChars(q["TITLE"].asString(), 12)) + "...")
            .line("Reference: ", q["REFERENCE"].asString())
            .line("Account: ", account)
            .line("Name: ", GetAccountName(account, type))
            .line("Campaign: ", q["CMPTitle"].asString())
            .aside({{"", q["FULLNAME"].asString()},
                    {"", q["OPPCATEGORYNAME"].asString()},
                    {"", FormatFixed(q["SALES"].asDouble(), 2)}});
    }
    return list.html();
}

void Tcrmsalesopp::salesopplistColumns0Click(const std::string& id) {
    UserSession().AssignSalesID(id);
    MoveToPage<Tcrmsalesoppent>();
}

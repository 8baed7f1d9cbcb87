#include "accountpages/prospect_list_page.h"

#include "corepages/page_navigation.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/text/utf8.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* prospectSearch =
    "SELECT A.CODE, A.NAME, B.Contact, B.Telephone, B.CellPhone, B.Email FROM PROSPECTS A "
    "Inner Join ProspectContact B on A.CODE = B.Code and (B.ContactCode = '' or B.ContactCode is Null) "
    "Where A.NAME like CAST(:NAME AS VARCHAR(124)) ESCAPE '\\' and (";
constexpr const char* prospectOrder = ") Order by A.Code";
}  // namespace sql

// PROSPECTS.NAME holds 60 characters: a longer search text matches no name, and the pattern of one
// that fits (each character escaped at most, plus the two "%") fits the statement's 124.
constexpr size_t kNameLength = 60;
}  // namespace

TcrmProspects::TcrmProspects(web::PageContext& ctx)
    : AccountListPage(ctx, {"crmprospects.html", "Prospects", "edtprospect", "prospectlist", "Tcrmprospectinfo"}) {}

void TcrmProspects::btnsearchClick() {
    OpenCRMConnection();
    AccountListPage::btnsearchClick();
}

web::Html TcrmProspects::RenderProspectList() {
    const std::string text = takeSearchText();
    if (text.empty()) return {};

    OpenCRMConnection();
    auto& s = UserSession();
    const AccessCondition access = AccessCondition::Prospects();
    data::Query q{s.qorcrm, sql::prospectSearch + access.sql("A.CODE") + sql::prospectOrder, s.TransDefault};
    access.bind(q);
    q.param("NAME", LikeContains(text));
    web::ListView list{grid, "Filter prospect...", "Located prospects "};
    if (text::utf8::length(text) > kNameLength) return list.html();
    q.open();
    for (; !q.eof(); q.next()) {
        const std::string code = q["CODE"].asString();
        list.entry(code)
            .heading(Poco::trim(LeftChars(q["NAME"].asString(), 20)) + "...")
            .line("Phone: ", Poco::trim(q["Telephone"].asString()))
            .line("Cell: ", Poco::trim(q["CellPhone"].asString()))
            .line("Email: ", Poco::trim(q["Email"].asString()))
            .aside({{"Account: ", code}, {"Contact: ", q["Contact"].asString()}});
    }
    return list.html();
}

bool TcrmProspects::mayOpen(const std::string& code) { return AccountNotListed(kAccountProspect, code); }

void TcrmProspects::storeKey(const std::string& code) { UserSession().Prospect = code; }

void TcrmProspects::btncustomercreateClick() {
    UserSession().CreateType = 2;
    GoToRegisteredPage(*this, "Tcrmquickcreate");
}

void TcrmProspects::btnnewClick() { GoToRegisteredPage(*this, "Tcrmprospectnew"); }

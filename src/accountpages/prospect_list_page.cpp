#include "accountpages/prospect_list_page.h"

#include "corepages/page_navigation.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/list_window.h"
#include "library/sql_text.h"
#include "platform/data/query.h"
#include "platform/text/utf8.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* prospectColumns = "SELECT A.CODE, A.NAME, B.Contact, B.Telephone, B.CellPhone, B.Email";
constexpr const char* prospectFrom =
    " FROM PROSPECTS A "
    "Inner Join ProspectContact B on A.CODE = B.Code and (B.ContactCode = '' or B.ContactCode is Null) "
    "Where A.NAME like CAST(:NAME AS VARCHAR(124)) ESCAPE '\\' and (";
constexpr const char* prospectOrder = " Order by A.Code";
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

web::Html TcrmProspects::RenderProspectList() { return renderPagedList("Filter prospect...", "Located prospects "); }

std::size_t TcrmProspects::listWindow(const std::string& text, std::size_t offset, std::size_t limit,
                                      web::ListView& list) {
    if (text::utf8::length(text) > kNameLength) return 0;
    OpenCRMConnection();
    auto& s = UserSession();
    const AccessCondition access = AccessCondition::Prospects();
    const ListStatement st{sql::prospectColumns, sql::prospectFrom + access.sql("A.CODE") + ")", sql::prospectOrder,
                           ListStatement::Window::Rows};
    data::Query count{s.qorcrm, "", s.TransDefault}, q{s.qorcrm, "", s.TransDefault};
    const std::size_t total = OpenListWindow(st, count, q, offset, limit, [&](data::Query& each) {
        access.bind(each);
        each.param("NAME", LikeContains(text));
    });
    for (; !q.eof(); q.next()) {
        const std::string code = q["CODE"].asString();
        list.entry(code)
            .heading(Poco::trim(LeftChars(q["NAME"].asString(), 20)) + "...")
            .line("Phone: ", Poco::trim(q["Telephone"].asString()))
            .line("Cell: ", Poco::trim(q["CellPhone"].asString()))
            .line("Email: ", Poco::trim(q["Email"].asString()))
            .aside({{"Account: ", code}, {"Contact: ", q["Contact"].asString()}});
    }
    return total;
}

bool TcrmProspects::mayOpen(const std::string& code) { return AccountNotListed(kAccountProspect, code); }

void TcrmProspects::storeKey(const std::string& code) { UserSession().Prospect = code; }

void TcrmProspects::btncustomercreateClick() {
    UserSession().CreateType = 2;
    GoToRegisteredPage(*this, "Tcrmquickcreate");
}

void TcrmProspects::btnnewClick() { GoToRegisteredPage(*this, "Tcrmprospectnew"); }

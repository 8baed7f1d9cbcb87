#include "accountpages/prospect_info_page.h"

#include "accountpages/info_page_parts.h"
#include "accountpages/prospect_edit_page.h"
#include "accountpages/prospect_list_page.h"
#include "accountpages/prospect_records.h"
#include "corepages/page_navigation.h"
#include "library/accounting_lookups.h"
#include "library/crm_lookups.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
namespace sql {
constexpr const char* prospect =
    "SELECT A.CODE, A.NAME, A.Address1, A.Address2, A.Address3, A.Address4, A.Address5, B.Address1 as DelAddress01, "
    "B.Address2 as DelAddress02, B.Address3 as DelAddress03, B.Address4 as DelAddress04, B.Address5 as DelAddress05, "
    "B.Contact, B.Telephone, B.CellPhone, B.Email, B.Fax FROM PROSPECTS A Inner Join ProspectContact B on A.CODE = "
    "B.Code and (B.ContactCode = '' or B.ContactCode is Null) Where A.CODE = :CODE Order by A.Code ";
constexpr const char* contacts =
    "SELECT Code, ContactCode, Contact, Telephone, Cellphone, Fax, Email, Address1, Address2, Address3, Address4, "
    "Address5, Name From ProspectContact Where Code = :CODE Order by ContactCode ";
constexpr const char* details =
    "SELECT PasCategory, userDefined1, userDefined2, UserDefined3, UserDefined4, UserDefined5, Blocked From Prospects "
    "Where Code = :CODE ";
}  // namespace sql

}  // namespace

Tcrmprospectinfo::Tcrmprospectinfo(web::PageContext& ctx)
    : ClassicPage(ctx, "crmprospectcontact.html"),
      btnsearch(this, "btnsearch", "Find Prospect", [] { UserSession().MoveToPage<TcrmProspects>(); }),
      btnnewtask(this, "btnnewtask", "New Task", [this] { StartNewTask(*this, kAccountProspect, ""); }),
      btnsalesopp(this, "btnsalesopp", "New Sales opportunity", [this] { StartNewOpportunity(*this, kAccountProspect); }),
      btnedit(this, "btnedit", "Edit", [this] { btneditClick(); }),
      btncustomercreate(this, "btncustomercreate", "Create Customer", [this] { btncustomercreateClick(); }),
      ContactList(this, "ContactList", [this](const std::string& code) { StartNewTask(*this, kAccountProspect, code); }) {
    setTitle("Prospect Info");
}

void Tcrmprospectinfo::IWAppFormCreate() {
    const std::string code = UserSession().Prospect;
    data::Query q;
    SetCrmStatement(q, sql::prospect);
    q.param("CODE", code).open();
    const auto value = [&q](const char* name) { return q.eof() ? std::string() : q[name].asString(); };
    lblname.setText(NameLabelText(value("NAME"), code));
    lblpostaddress.setText(AddressLabelText(
        {value("Address1"), value("Address2"), value("Address3"), value("Address4"), value("Address5")}));
    lbldeladdress.setText(AddressLabelText({value("DelAddress01"), value("DelAddress02"), value("DelAddress03"),
                                            value("DelAddress04"), value("DelAddress05")}));
    if (!q.eof())
        lblcontact.setHtml(
            ContactLabelHtml(value("Contact"), value("Telephone"), value("Fax"), value("CellPhone"), value("Email")));
}

web::Html Tcrmprospectinfo::tolvtemplatesUnknownTag(const std::string& tag) {
    if (tag == "PROSPECTCONTACT") return RenderContacts();
    if (tag == "PROSPECTINFO") return RenderInfo();
    if (tag == "PROSPECTTAG") return RenderTags();
    return {};
}

web::Html Tcrmprospectinfo::RenderContacts() {
    const std::string prospect = UserSession().Prospect;
    data::Query q;
    SetCrmStatement(q, sql::contacts);
    q.param("CODE", prospect).open();
    const ContactTags tags(kAccountProspect, prospect);
    TagLines out;
    for (; !q.eof(); q.next()) {
        const std::string contactCode = q["ContactCode"].asString();
        if (Poco::trim(contactCode).empty()) continue;
        const auto value = [&q](const char* name) { return q[name].asString(); };
        ContactRow row{contactCode, value("Contact"), value("Telephone"), value("Cellphone"), value("Email"), value("Fax"),
                       {value("Name"), value("Address1"), value("Address2"), value("Address3"), value("Address4"),
                        value("Address5")}};
        AddContactRows(out, row, tags.tagsOf(contactCode), &ContactList);
    }
    return out.html();
}

web::Html Tcrmprospectinfo::RenderInfo() {
    data::Query q;
    SetCrmStatement(q, sql::details);
    q.param("CODE", UserSession().Prospect).open();
    const bool found = !q.eof();
    DetailGrid grid;
    grid.row("Details", web::raw("&nbsp;"));
    grid.row("Blocked", found && q["Blocked"].asBoolean() ? web::raw("<strong>Yes</strong>") : web::Html("No"));
    grid.row("Category", web::Html(GetCustomerCategoryDesc(found ? q["PasCategory"].asInteger() : 0)));
    for (int n = 1; n <= 5; ++n) {
        const std::string v = found ? Poco::trim(q["UserDefined" + std::to_string(n)].asString()) : std::string();
        grid.row(GetCustomerUserTitle(n), web::Html(v));
    }
    return grid.html();
}

web::Html Tcrmprospectinfo::RenderTags() { return RenderAccountTags(kAccountProspect, UserSession().Prospect); }

void Tcrmprospectinfo::btneditClick() {
    auto& s = UserSession();
    if (Poco::trim(s.Prospect).empty()) return;
    if (OpenProspect(Poco::toUpper(s.Prospect))) s.MoveToPage<Tcrmprospectedit>();
}

void Tcrmprospectinfo::btncustomercreateClick() {
    UserSession().CreateType = 2;
    GoToRegisteredPage(*this, "Tcrmquickcreate");
}

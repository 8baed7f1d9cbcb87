/*
 * Edits the session's current prospect and contact through controls bound to the session's
 * prospect and contact datasets. RenderItems rebuilds rows_ from the contact dataset. The contact
 * list region renders those rows with links that select a contact through
 * contactlistAfterGotoLink. Contact changes are saved by SaveCurrentContact before the dataset
 * moves to another row, is requeried or gets a new row. For a new prospect, the contacts are only
 * listed from the dataset as it stands.
 */
#include "accountpages/prospect_edit_page.h"

#include "accountpages/info_page_parts.h"
#include "accountpages/prospect_list_page.h"
#include "accountpages/prospect_new_page.h"
#include "accountpages/prospect_records.h"
#include "corepages/page_navigation.h"
#include "library/contact_card.h"
#include "library/record_keys.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/String.h>

namespace {
// Column lengths of PROSPECTS and PROSPECTCONTACT.
constexpr int kText = 60, kPhone = 30, kEmail = 255;

// Copies the contact dataset's current row, in the order of ContactRow's fields.
Tcrmprospectedit::ContactRow rowOf(data::Query& contact) {
    return {contact["CONTACTCODE"].asString(), contact["CONTACT"].asString(), contact["TELEPHONE"].asString(),
            contact["CELLPHONE"].asString(), contact["EMAIL"].asString(), contact["KNOWNAS"].asString()};
}
}  // namespace

// Every control binds to the session's data sources, so what the controls show follows the session
// datasets rather than this page object.
Tcrmprospectedit::Tcrmprospectedit(web::PageContext& ctx)
    : ClassicPage(ctx, "crmprospectedit.html"),
      prospect_(UserSession().dsProspect),
      contact_(UserSession().dsProspectContact),
      categories_(UserSession().dsCategory),
      salesmen_(UserSession().dssalescode),
      iwcode(this, "iwcode", prospect_, "CODE"),
      edtname(this, "edtname", prospect_, "NAME"),
      edtaddress1(this, "edtaddress1", prospect_, "ADDRESS1"),
      edtaddress2(this, "edtaddress2", prospect_, "ADDRESS2"),
      edtaddress3(this, "edtaddress3", prospect_, "ADDRESS3"),
      edtaddress4(this, "edtaddress4", prospect_, "ADDRESS4"),
      edtaddress5(this, "edtaddress5", prospect_, "ADDRESS5"),
      edtUser1(this, "edtUser1", prospect_, "USERDEFINED1"),
      edtUser2(this, "edtUser2", prospect_, "USERDEFINED2"),
      edtuser3(this, "edtuser3", prospect_, "USERDEFINED3"),
      edtuser4(this, "edtuser4", prospect_, "USERDEFINED4"),
      edtuser5(this, "edtuser5", prospect_, "USERDEFINED5"),
      edtblocked(this, "edtblocked", prospect_, "BLOCKED", "Blocked", "true", "false"),
      edtpascategory(this, "edtpascategory", categories_, "CCCode", "CCDESC"),
      edtcontactcode(this, "edtcontactcode", contact_, "CONTACTCODE"),
      edtsalescode(this, "edtsalescode", salesmen_, "CODE", "DESCRIPTION"),
      edtContact(this, "edtContact", contact_, "CONTACT"),
      edtknownas(this, "edtknownas", contact_, "KNOWNAS"),
      edtjobtitle(this, "edtjobtitle", contact_, "JOBTITLE"),
      edttelephone(this, "edttelephone", contact_, "TELEPHONE"),
      edtcellphone(this, "edtcellphone", contact_, "CELLPHONE"),
      edtfax(this, "edtfax", contact_, "FAX"),
      edtemail(this, "edtemail", contact_, "EMAIL"),
      edtskype(this, "edtskype", contact_, "SKYPE"),
      edtsalutation(this, "edtsalutation", contact_, "SALUTATION"),
      edtcontactname(this, "edtcontactname", contact_, "NAME"),
      edtcontactaddress1(this, "edtcontactaddress1", contact_, "ADDRESS1"),
      edtcontactaddress2(this, "edtcontactaddress2", contact_, "ADDRESS2"),
      edtcontactaddress3(this, "edtcontactaddress3", contact_, "ADDRESS3"),
      edtcontactaddress4(this, "edtcontactaddress4", contact_, "ADDRESS4"),
      edtcontactaddress5(this, "edtcontactaddress5", contact_, "ADDRESS5"),
      contactlist(this, "contactlist"),
      contactlinks(this, "contactlinks", [this](const std::string& code) { contactlistAfterGotoLink(code); }),
      btnsave(this, "btnsave", "Save", [this] { btnsaveAsyncClick(); }, web::Button::Mode::Async),
      btncancel(this, "btncancel", "Cancel", [this] { btncancelAsyncClick(); }, web::Button::Mode::Async),
      btnnewcontact(this, "btnnewcontact", "Create new contact", [this] { btnnewcontactClick(); }),
      btnrefresh(this, "btnrefresh", "Refresh", [this] { btnrefreshClick(); }),
      btnnew(this, "btnnew", "Add new prospect", [this] { btnnewClick(); }),
      btnSearch(this, "btnSearch", "Search prospect", [] { UserSession().MoveToPage<TcrmProspects>(); }),
      btncustomercreate(this, "btncustomercreate", "Create Customer", [this] { btncustomercreateClick(); }) {
    setTitle("CRM Prospect Edit");
    // The prospect code and the contact code are shown but not edited here; new contact codes come
    // from NewProspectContactCode.
    iwcode.setReadOnly(true);
    edtcontactcode.setReadOnly(true);
    // The limits follow the column lengths above, so input stops at what the columns can hold.
    for (web::Edit* e : {&edtname, &edtaddress1, &edtaddress2, &edtaddress3, &edtaddress4, &edtaddress5, &edtUser1,
                         &edtUser2, &edtuser3, &edtuser4, &edtuser5, &edtContact, &edtknownas, &edtjobtitle,
                         &edtskype, &edtcontactname, &edtcontactaddress1, &edtcontactaddress2, &edtcontactaddress3,
                         &edtcontactaddress4, &edtcontactaddress5})
        e->setMaxLength(kText);
    for (web::Edit* e : {&edttelephone, &edtcellphone, &edtfax, &edtsalutation}) e->setMaxLength(kPhone);
    edtemail.setMaxLength(kEmail);
    // The combos store the category's CCCode in the prospect's PASCATEGORY and the salesman's CODE
    // in the contact's SALESMAN, while showing the descriptions.
    edtpascategory.bind(prospect_, "PASCATEGORY");
    edtpascategory.setNoSelectionText("-- No Selection --");
    edtsalescode.bind(contact_, "SALESMAN");
    edtsalescode.setNoSelectionText("-- No Selection --");
    // The region renders from rows_, so it shows contacts only after RenderItems has filled them.
    contactlist.setContent([this] { return renderContactList(); });
}

void Tcrmprospectedit::IWAppFormCreate() { RenderItems(); }

// The category and salesman lookups are closed and reopened on each render, so the combos list the
// entries as they are stored now.
void Tcrmprospectedit::IWAppFormRender() {
    auto& s = UserSession();
    s.qryCategory.close();
    s.qrySalesCode.close();
    s.qryCategory.open();
    s.qrySalesCode.open();
}

void Tcrmprospectedit::RenderItems() {
    auto& s = UserSession();
    auto& contacts = s.tblProspectContact;
    // Cleared first, so when no prospect is open rows_ stays empty.
    rows_.clear();
    if (!s.tblProspects.active()) return;
    if (ProspectIsNew()) {
        // A new prospect's main contact stays pending with it until Save; contacts stored earlier
        // under its code are listed as they are.
        if (contacts.active() && contacts.state() == data::State::Insert) {
            rows_.push_back(rowOf(contacts));
        } else if (contacts.active() && !contacts.editing()) {
            // Stored rows are listed only when the dataset is not being edited, and the dataset is
            // put back on its first row afterwards.
            for (contacts.first(); !contacts.eof(); contacts.next()) rows_.push_back(rowOf(contacts));
            contacts.first();
        }
        contactlist.refresh();
        return;
    }
    // A pending contact edit is stored first, so a failure is reported rather than lost.
    SaveCurrentContact();
    // Closed and reopened with the prospect's code, so the list holds this prospect's stored
    // contacts.
    contacts.close();
    contacts.param("CODE", s.tblProspects["CODE"].value()).open();
    for (contacts.first(); !contacts.eof(); contacts.next()) rows_.push_back(rowOf(contacts));
    // Returns to the first contact, which becomes the one the contact controls show.
    contacts.first();
    contactlist.refresh();
}

web::Html Tcrmprospectedit::renderContactList() {
    TagLines out;
    out.line("<table class=\"crm-info-table\" id=\"contactgrid\"><thead><tr><th>Code</th><th>Contact</th>"
             "<th>Telephone Nr</th><th>Cell Phone</th><th>Email</th><th>Known as</th></tr></thead><tbody>");
    for (const auto& r : rows_) {
        // Code and contact select the contact; the numbers and the address are links of their own.
        const auto select = [&](const std::string& text) {
            std::string a = "<td><a href=\"\" onclick=\"";
            // The click attribute carries the contact code, which the grid passes to
            // contactlistAfterGotoLink.
            contactlinks.appendClickAttr(a, r.code);
            // Escaped because codes and names are stored text placed into markup.
            return a + "\">" + web::escapeHtml(text) + "</a></td>";
        };
        out.line("<tr>" + select(r.code) + select(r.contact) + "<td>" + ContactLink("tel:", Poco::trim(r.telephone)) +
                 "</td><td>" + ContactLink("tel:", Poco::trim(r.cellphone)) + "</td><td>" +
                 ContactLink("mailto:", Poco::trim(r.email)) + "</td>" + Cell(r.knownas) + "</tr>");
    }
    out.line("</tbody></table>");
    return out.html();
}

void Tcrmprospectedit::contactlistAfterGotoLink(const std::string& contactCode) {
    auto& contacts = UserSession().tblProspectContact;
    // Ignored for a new prospect. Otherwise the current contact is saved before locate moves to
    // another one.
    if (!contacts.active() || ProspectIsNew()) return;
    SaveCurrentContact();
    contacts.locate("CONTACTCODE", contactCode);
}

void Tcrmprospectedit::btnsaveAsyncClick() {
    SaveCurrentProspect();
    notify("The prospect is saved.", web::MessageKind::Information);
}

void Tcrmprospectedit::btncancelAsyncClick() { CancelCurrentProspect(); }

void Tcrmprospectedit::btnnewcontactClick() {
    auto& s = UserSession();
    if (!s.tblProspects.active() || s.tblProspects.eof()) return;
    // Contacts are added only to a stored prospect; for a new one the user is told to save first.
    if (ProspectIsNew()) throw web::UserError("Save the new prospect before you add contacts to it.");
    const std::string code = s.tblProspects["CODE"].asString();
    OpenCRMConnection();
    const std::string contactCode = NewProspectContactCode(code);
    // An empty code means no contact is added, and no message is shown.
    if (contactCode.empty()) return;
    SaveCurrentContact();   // the prospect's own edits stay pending until Save
    auto& contacts = s.tblProspectContact;
    contacts.append();
    contacts["CODE"] = code;
    contacts["CONTACTCODE"] = contactCode;
    try {
        // On failure the insert is cancelled so the dataset does not stay in insert state, and the
        // user gets a message.
        contacts.post();
    } catch (const std::exception& e) {
        contacts.cancel();
        throw web::UserError(SaveFailureText(e, "The new contact could not be stored. Refresh the page and try again."));
    }
    // RenderItems requeries and returns to the first contact, so the new contact is located again
    // afterwards.
    RenderItems();
    contacts.locate("CONTACTCODE", contactCode);
}

void Tcrmprospectedit::btnrefreshClick() {
    auto& s = UserSession();
    if (!s.tblProspects.active() || ProspectIsNew()) return;
    // The code is taken before the save; the prospect is then reopened by that code and its
    // contacts are read again.
    const data::Value code = s.tblProspects["CODE"].value();
    SaveCurrentProspect();
    OpenProspect(code.asString());
    RenderItems();
}

void Tcrmprospectedit::btnnewClick() {
    auto& s = UserSession();
    // Pending edits are saved, then both datasets are closed, contacts first, before the page for
    // a new prospect opens.
    SaveCurrentProspect();
    s.tblProspectContact.close();
    s.tblProspects.close();
    s.MoveToPage<Tcrmprospectnew>();
}

void Tcrmprospectedit::btncustomercreateClick() {
    // CreateType is set in the session before the quick-create page, found by its registered name,
    // opens.
    UserSession().CreateType = 2;
    GoToRegisteredPage(*this, "Tcrmquickcreate");
}

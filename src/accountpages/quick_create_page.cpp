#include "accountpages/quick_create_page.h"

#include "accountpages/customer_list_page.h"
#include "accountpages/prospect_list_page.h"
#include "library/display_formats.h"
#include "library/quick_create.h"
#include "library/text_cut.h"
#include "platform/web/markup/escape.h"
#include "platform/web/pages/random.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <utility>

namespace {
constexpr int kCustomer = 1, kProspect = 2;
}  // namespace

CreationTicket::CreationTicket(web::Container* parent, std::string name)
    : Control(parent, std::move(name)), current_(web::randomToken()), posted_(current_) {}

bool CreationTicket::take() {
    if (!web::sameSecret(posted_, current_)) return false;
    current_ = web::randomToken();
    return true;
}

web::Html CreationTicket::renderControl() {
    return web::raw("<input type=\"hidden\" id=\"" + web::escapeAttr(name()) + "\" data-v=\"" + web::escapeAttr(name()) +
                    "\" value=\"" + web::escapeAttr(current_) + "\">");
}

Tcrmquickcreate::Tcrmquickcreate(web::PageContext& ctx)
    : ClassicPage(ctx, "crmquickcreate.html"),
      btncreate(this, "btncreate", "Create account", [this] { btncreateClick(); }),
      btnreturn(this, "btnreturn", "Return", [this] { btnreturnClick(); }) {
    options().lockOnSubmit = true;
    for (web::Edit* e : {&edtfirstname, &edtlastname, &edtcompanyname}) e->setMaxLength(40);
    edtcontactnumber.setMaxLength(30);
    edtemail.setMaxLength(200);
    for (web::Edit* e : {&edtaddress01, &edtaddress02, &edtaddress03, &edtaddress04, &edtaddress05}) e->setMaxLength(30);
    edtbirthdateHTMLTag();
}

void Tcrmquickcreate::IWAppFormCreate() {
    const int type = UserSession().CreateType;
    if (type == kCustomer) createheader.setText("Create Customer Account");
    else if (type == kProspect) createheader.setText("Create Prospect Account");
}

void Tcrmquickcreate::edtbirthdateHTMLTag() {
    // The template's date picker serves inputs of this role; the hint shows the server's date form.
    edtbirthdate.setAttribute("data-role", "date");
    edtbirthdate.setAttribute("data-format", ShortDateFormat().pickerFormat());
    edtbirthdate.setPlaceholder("e.g. " + FormatShortDate(data::Date{1980, 12, 31}));
}

void Tcrmquickcreate::btncreateClick() {
    // A repeat of a submit already handled (a double click) creates nothing more.
    if (!createticket.take()) return;
    auto& s = UserSession();
    FAccountNo.clear();
    s.ErrorMsg.clear();
    edtcompanyname.setError({});
    // An account without a name is never meant: it would be stored as "," under a code of digits.
    if (Poco::trim(edtcompanyname.text() + edtlastname.text() + edtfirstname.text()).empty()) {
        edtcompanyname.setError("Enter a company name or the person's name.");
        return;
    }
    if (Poco::trim(edtcompanyname.text()).empty())
        edtcompanyname.setText(LeftChars(Poco::trim(edtlastname.text()) + "," + Poco::trim(edtfirstname.text()), 40));

    QuickAccount account{edtfirstname.text(), edtlastname.text(), edtcompanyname.text(), edtcontactnumber.text(),
                         edtemail.text(), edtbirthdate.text(),
                         {edtaddress01.text(), edtaddress02.text(), edtaddress03.text(), edtaddress04.text(),
                          edtaddress05.text()}};
    const int type = s.CreateType;
    if (type == kCustomer) FAccountNo = QuickCreateCustomer(account);
    else if (type == kProspect) FAccountNo = QuickCreateProspect(account);

    if (Poco::trim(FAccountNo).empty()) {
        // Nothing was created: say so and keep the input for a correction.
        std::string message = Poco::trim(s.ErrorMsg);
        if (message.empty())
            message = type == kCustomer || type == kProspect
                          ? "No account was created: no free account code was found for this company name."
                          : "No account was created: open this page from the customer or prospect list.";
        alert(message);
        return;
    }
    lblcreated.setText("Account created");
    vwaccountno.setText(FAccountNo + "/" + edtcompanyname.text());
    alert(std::string(type == kCustomer ? "Customer" : "Prospect") + " Account Nr " + FAccountNo +
          " has been created for " + edtcompanyname.text());
    for (web::Edit* e : {&edtcompanyname, &edtfirstname, &edtlastname, &edtcontactnumber, &edtbirthdate, &edtemail,
                         &edtaddress01, &edtaddress02, &edtaddress03, &edtaddress04, &edtaddress05})
        e->setText({});
}

void Tcrmquickcreate::btnreturnClick() {
    const int type = UserSession().CreateType;
    if (type == kCustomer) MoveToPage<TcrmCustomers>();
    else if (type == kProspect) MoveToPage<TcrmProspects>();
}

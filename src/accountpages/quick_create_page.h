#pragma once
// The quick creation page: a customer (CreateType 1) or a prospect (CreateType 2) from a person's
// name, a company name, a contact number, an e-mail address, a birth date and five address lines.
// It reports the new account number and clears the form for the next one; a creation that fails
// says so and keeps what the user typed. A form without any name (company, first or last name)
// creates nothing: the company name field says what is missing.
//
// Each rendering of the page carries a one-time creation ticket: a second submit of the same form
// (a double click, a repeated request) finds its ticket used and creates nothing.
#include "corepages/classic_page.h"
#include "platform/web/controls/controls.h"

#include <string>

// A hidden form value that admits one creation per rendering of the page.
class CreationTicket : public web::Control {
public:
    CreationTicket(web::Container* parent, std::string name);
    // The value the page renders now.
    const std::string& value() const { return current_; }
    // True once for the value rendered: the value the browser sent is the current one; a new
    // value is made for the next rendering.
    bool take();

    web::Html renderControl() override;
    bool takesValue() const override { return true; }
    void readValue(const std::string& value) override { posted_ = value; }

private:
    std::string current_, posted_;
};

class Tcrmquickcreate : public ClassicPage {
public:
    explicit Tcrmquickcreate(web::PageContext& ctx);

    void onCreate() override { IWAppFormCreate(); }

private:
    web::Label createheader{this, "createheader", "Create Account "};
    web::Edit edtfirstname{this, "edtfirstname"}, edtlastname{this, "edtlastname"},
        edtcompanyname{this, "edtcompanyname"}, edtcontactnumber{this, "edtcontactnumber"}, edtemail{this, "edtemail"},
        edtbirthdate{this, "edtbirthdate"}, edtaddress01{this, "edtaddress01"}, edtaddress02{this, "edtaddress02"},
        edtaddress03{this, "edtaddress03"}, edtaddress04{this, "edtaddress04"}, edtaddress05{this, "edtaddress05"};
    web::Button btncreate, btnreturn;
    web::Label lblcreated{this, "lblcreated"};  // "Account created" once one was
    web::Label vwaccountno{this, "vwaccountno", " "};
    CreationTicket createticket{this, "createticket"};
    StandardButtons buttons{this};

    std::string FAccountNo;

    void IWAppFormCreate();
    void edtbirthdateHTMLTag();
    void btncreateClick();
    void btnreturnClick();
};

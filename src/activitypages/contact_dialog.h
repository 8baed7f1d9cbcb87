#pragma once
// The contact dialog of the desktop task and opportunity pages: "Contact Details", modal, closed
// only by its "OK", showing the current row of the session's contact list (tblActContact) in
// read-only fields. The page locates the contact, then opens the dialog:
//
//   ContactDetailsDialog dlgContact{this, contacts};      // contacts: DataSourceFields of dsActContact
//   us.tblActContact.locate("CONTACTCODE", code);
//   dlgContact.open();
//   dlgContact.refresh();
#include "platform/web/controls/containers.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/data_controls.h"

class ContactDetailsDialog : public web::Dialog {
public:
    ContactDetailsDialog(web::Container* parent, web::FieldSource& contacts);

private:
    web::DBEdit vwcontactcode, vwContactName, vwtelephone, vwfaxno, vwmobileno, vwemail, vwsalescode, vwclientname,
        vwaddress01, vwaddress02, vwaddress03, vwaddress04, vwaddress05;
    web::Button btncontactok{this, "btncontactok", "OK", [this] { close(); }, web::Button::Mode::Async};
};

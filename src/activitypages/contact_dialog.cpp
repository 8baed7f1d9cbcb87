#include "activitypages/contact_dialog.h"

#include <utility>
#include <vector>

ContactDetailsDialog::ContactDetailsDialog(web::Container* parent, web::FieldSource& contacts)
    : web::Dialog(parent, "dlgContact", "Contact Details"),
      vwcontactcode(this, "vwcontactcode", contacts, "CONTACTCODE"),
      vwContactName(this, "vwContactName", contacts, "CONTACT"),
      vwtelephone(this, "vwtelephone", contacts, "TELEPHONE"),
      vwfaxno(this, "vwfaxno", contacts, "FAX"),
      vwmobileno(this, "vwmobileno", contacts, "CELLPHONE"),
      vwemail(this, "vwemail", contacts, "EMAIL"),
      vwsalescode(this, "vwsalescode", contacts, "SALESMAN"),
      vwclientname(this, "vwclientname", contacts, "NAME"),
      vwaddress01(this, "vwaddress01", contacts, "ADDRESS1"),
      vwaddress02(this, "vwaddress02", contacts, "ADDRESS2"),
      vwaddress03(this, "vwaddress03", contacts, "ADDRESS3"),
      vwaddress04(this, "vwaddress04", contacts, "ADDRESS4"),
      vwaddress05(this, "vwaddress05", contacts, "ADDRESS5") {
    setModal(true);
    setClosable(false);
    setSize(531, 0);
    setStyle("z-index:3000");
    const std::vector<std::pair<const char*, web::DBEdit*>> rows{
        {"Contact code: ", &vwcontactcode}, {"Contact name: ", &vwContactName}, {"Telephone: ", &vwtelephone},
        {"Fax Number: ", &vwfaxno},         {"Mobile Number:", &vwmobileno},    {"Email: ", &vwemail},
        {"Salesperson code: ", &vwsalescode}, {"Client name: ", &vwclientname}, {"Address 1: ", &vwaddress01},
        {"Address 2:", &vwaddress02},       {"Address 3:", &vwaddress03},       {"Address 4:", &vwaddress04},
        {"Address 5:", &vwaddress05}};
    // Read-only: the dialog only shows the contact, and the browser never writes it.
    for (const auto& [label, field] : rows) field->setReadOnly(true);
    setContent([this, rows] {
        web::Html out = web::raw("<table class=\"qor-form\">");
        for (const auto& [label, field] : rows)
            out += web::raw("<tr><th>") + web::Html(label) + web::raw("</th><td>") + field->render() + web::raw("</td></tr>");
        return out + web::raw("</table><div class=\"qor-dialog-buttons\">") + btncontactok.render() + web::raw("</div>");
    });
}

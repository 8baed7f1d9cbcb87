#include "accountpages/prospect_new_page.h"

#include "accountpages/prospect_edit_page.h"
#include "accountpages/prospect_list_page.h"
#include "accountpages/prospect_records.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "records/user_session.h"

#include <Poco/String.h>

Tcrmprospectnew::Tcrmprospectnew(web::PageContext& ctx)
    : ClassicPage(ctx, "crmprospectnew.html"),
      btncreateprospect(this, "btncreateprospect", "Create Prospect", [this] { btncreateprospectClick(); }),
      btnprospects(this, "btnprospects", "Prospects", [] { UserSession().MoveToPage<TcrmProspects>(); }) {
    setTitle("New Prospect");
    edtprospectname.setMaxLength(40);
    edtcode.setMaxLength(6);
    edtprospectname.onExit([this] { edtprospectnameAsyncExit(); });
}

void Tcrmprospectnew::edtprospectnameAsyncExit() { edtcode.setText(NewProspectCode(edtprospectname.text())); }

void Tcrmprospectnew::btncreateprospectClick() {
    const std::string code = Poco::toUpper(Poco::trim(edtcode.text()));
    if (code.empty()) return;
    if (code.size() > 6) throw web::UserError("A prospect code has at most 6 characters.");
    // An existing prospect opens only for a user who may see it.
    if (!AccountNotListed(kAccountProspect, code)) throw web::UserError("This prospect is not available to you.");
    auto& s = UserSession();
    if (!OpenProspect(code)) {
        s.tblProspects.append();
        s.tblProspects["CODE"] = code;
        s.tblProspects["NAME"] = edtprospectname.text();
        // Contacts stored earlier under this code (by a prospect that was never stored) are its own.
        s.tblProspectContact.close();
        s.tblProspectContact.param("CODE", code).open();
        if (s.tblProspectContact.isEmpty()) {
            s.tblProspectContact.append();
            s.tblProspectContact["CODE"] = code;
            s.tblProspectContact["CONTACTCODE"] = std::string();
        }
    }
    s.MoveToPage<Tcrmprospectedit>();
}

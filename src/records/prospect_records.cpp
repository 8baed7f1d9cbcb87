// The current prospect and its contacts (the contact with an empty CONTACTCODE is the prospect's
// own). Edits are posted when the queries close: on the next prospect, or when the session ends.
#include "session/session_state.h"
#include "records/record_queries.h"
#include "records/user_session.h"

namespace {
namespace sql {
constexpr const char* prospect = "SELECT * FROM PROSPECTS WHERE CODE = :CODE";
constexpr const char* contacts = "SELECT * FROM PROSPECTCONTACT WHERE CODE = :CODE ORDER BY CONTACTCODE";
}  // namespace sql
}  // namespace

void TIWUserSession::SetUpProspectRecords() {
    records::setUp(tblProspects, qorcrm, transcrmupdate, sql::prospect, "PROSPECTS", "CODE");
    tblProspects.on.beforeOpen = [this](data::Query& q) { tblProspectsBeforeOpen(q); };
    tblProspects.on.afterOpen = [this](data::Query& q) { tblProspectsAfterOpen(q); };
    tblProspects.on.beforeClose = [this](data::Query& q) { tblProspectsBeforeClose(q); };

    // Opened by the prospect, not linked as a detail: its parameter is set when the prospect opens.
    records::setUp(tblProspectContact, qorcrm, transcrmupdate, sql::contacts, "PROSPECTCONTACT", "CODE;CONTACTCODE");
    tblProspectContact.on.afterInsert = [this](data::Query& q) { tblProspectContactAfterInsert(q); };
    tblProspectContact.on.beforeClose = [this](data::Query& q) { tblProspectContactBeforeClose(q); };
}

void TIWUserSession::tblProspectsBeforeOpen(data::Query& prospect) {
    OpenCRMConnection();
    prospect.prepare();
}

void TIWUserSession::tblProspectsAfterOpen(data::Query& prospect) {
    tblProspectContact.close();
    tblProspectContact.param("CODE", prospect.isEmpty() ? data::Value() : prospect["CODE"].value()).open();
    tblProspectContact.first();
}

void TIWUserSession::tblProspectsBeforeClose(data::Query& prospect) {
    records::postOrDrop(tblProspectContact, "a contact of the prospect");
    tblProspectContact.close();
    records::postOrDrop(prospect, "the prospect");
}

void TIWUserSession::tblProspectContactAfterInsert(data::Query& contact) {
    if (tblProspects.active() && (!tblProspects.isEmpty() || tblProspects.editing()))
        contact["CODE"] = tblProspects["CODE"].value();
}

void TIWUserSession::tblProspectContactBeforeClose(data::Query& contact) {
    records::postOrDrop(contact, "a contact of the prospect");
}

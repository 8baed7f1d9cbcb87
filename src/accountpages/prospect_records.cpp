#include "accountpages/prospect_records.h"

#include "corepages/classic_page.h"
#include "platform/data/error.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/web/pages/page.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

namespace {

Poco::Logger& log() { return Poco::Logger::get("prospects"); }


// A plain message for a failed write; the database's text goes to the log.
[[noreturn]] void refuse(const std::exception& e) {
    log().error(std::string("saving a prospect failed: ") + e.what());
    const auto* de = dynamic_cast<const data::Error*>(&e);
    if (de && (de->sqlCode() == -803 || de->sqlState().rfind("23", 0) == 0))
        throw web::UserError("The prospect could not be saved: its code or contact code is in use already.");
    throw web::UserError(SaveFailureText(e, "The prospect could not be saved. Check the values and try again."));
}

// Writes the pending row of the query into its table with the columns it holds values for.
void insertRow(data::Query& row, const std::string& table, data::Transaction& trans) {
    auto& s = UserSession();
    std::string columns, marks;
    std::vector<std::pair<std::string, data::Value>> values;
    for (size_t i = 0; i < row.fieldCount(); ++i) {
        data::Field f = row.field(i);
        if (f.isNull() || f.originColumn().empty() || Poco::icompare(f.originTable(), table) != 0) continue;
        const std::string mark = "P" + std::to_string(values.size());
        columns += (columns.empty() ? "" : ", ") + std::string("\"") + f.originColumn() + "\"";
        marks += (marks.empty() ? ":" : ", :") + mark;
        values.emplace_back(mark, f.value());
    }
    data::Query ins{s.qorcrm, "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", trans};
    for (const auto& [name, value] : values) ins.param(name, value);
    ins.execute();
}

}  // namespace

bool ProspectIsNew() { return UserSession().tblProspects.state() == data::State::Insert; }

void SaveCurrentProspect() {
    auto& s = UserSession();
    auto& prospect = s.tblProspects;
    auto& contact = s.tblProspectContact;
    if (!prospect.active()) return;
    if (ProspectIsNew()) {
        const std::string code = prospect["CODE"].asString();
        try {
            data::TransactionScope t{contact.updateTransaction()};
            insertRow(prospect, "PROSPECTS", contact.updateTransaction());
            if (contact.active() && contact.state() == data::State::Insert)
                insertRow(contact, "PROSPECTCONTACT", contact.updateTransaction());
            else if (contact.active() && contact.editing())
                contact.post();   // a contact stored earlier under this code: the edit goes with the prospect
            t.commit();
        } catch (const std::exception& e) {
            refuse(e);
        }
        // Stored: show the rows as the database holds them.
        if (contact.active()) contact.cancel();
        prospect.cancel();
        prospect.close();
        prospect.param("CODE", code).open();
        return;
    }
    try {
        if (prospect.editing()) prospect.post();
        if (contact.active() && contact.editing()) contact.post();
    } catch (const std::exception& e) {
        refuse(e);
    }
}

void SaveCurrentContact() {
    auto& contact = UserSession().tblProspectContact;
    if (ProspectIsNew() || !contact.active() || !contact.editing()) return;
    try {
        contact.post();
    } catch (const std::exception& e) {
        refuse(e);
    }
}

void CancelCurrentProspect() {
    auto& s = UserSession();
    if (s.tblProspects.active()) s.tblProspects.cancel();
    if (s.tblProspectContact.active()) s.tblProspectContact.cancel();
}

bool OpenProspect(const std::string& code) {
    auto& s = UserSession();
    SaveCurrentProspect();
    OpenCRMConnection();
    s.tblProspects.close();
    s.tblProspects.param("CODE", code).open();
    return !s.tblProspects.eof();
}

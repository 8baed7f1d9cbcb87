/*
 * Reads single CRM settings and values by key through CrmQuery, which binds the session's qorcrm
 * connection and TransDefault. It also reads account names, from accounting or CRM by account
 * type, and moves weekend dates to Monday. Most readers call OpenCRMConnection first;
 * GetUserDetail, GetCustAccess, GetTaskStamp, GetTaskField and the two Lookup functions use the
 * connection as it stands. Column-name variants build their text through StatementWithColumn.
 * Failures propagate except where a reader catches, logs to "library" and returns an empty string.
 */
#include "library/crm_lookups.h"

#include "library/sql_text.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <algorithm>
#include <cctype>

namespace {

namespace sql {
constexpr const char* userDefaultTaskType = "SELECT DEFTYPE FROM USERDETAILS WHERE USERID = :USERID";
constexpr const char* userEmail = "SELECT EMAIL FROM USERDETAILS WHERE CRMID = :CRMID";
constexpr const char* userSignature = "SELECT SIGNATURE FROM USERDETAILS WHERE CRMID = :CRMID";
// The parameter is named CRMID but is compared with USERID; GetUserFullName binds the integer user
// id to it.
constexpr const char* userFullName = "SELECT FULLNAME FROM USERDETAILS WHERE USERID = :CRMID";
constexpr const char* userDetail = "SELECT %s FROM USERDETAILS WHERE USERID = :USERID";
constexpr const char* sendNotify = "SELECT SENDNOTIFY FROM SMTPSETTING";
// Only the row with ID 1 is read here, while the CRMOPT statements below have no WHERE.
constexpr const char* crmOption = "SELECT %s from CRMOPT where ID = 1";
constexpr const char* custAccess = "SELECT CUSTACCESS FROM CRMOPT";
constexpr const char* taskStamp = "SELECT TASKSTAMP FROM CRMOPT";
constexpr const char* oppLineOrder = "SELECT OPPLINEORDER FROM CRMOPT";
constexpr const char* taskCodeFollowUp = "SELECT FOLLOWUP, NOTETYPE FROM TASKCODES WHERE SUBID = :SUBID";
constexpr const char* taskCodeEmail = "SELECT EMAILTYPE, EMAILADDR, EXCSIGN FROM TASKCODES WHERE SUBID = :SUBID";
constexpr const char* taskOpen = "SELECT OPENCLOSED FROM TASKS WHERE NOTEID = :ID";
constexpr const char* taskField = "SELECT %s FROM TASKS WHERE NOTEID = :NOTEID";
constexpr const char* prospectName = "SELECT NAME FROM PROSPECTS WHERE CODE = :CODE";
constexpr const char* oppReference = "SELECT REFERENCE FROM OPPHEADER WHERE ID = :ID";
constexpr const char* prospectContactField = "SELECT %s from PROSPECTCONTACT WHERE CODE = :CODE AND CONTACTCODE = :CONTACTCODE";
constexpr const char* campaignTitle = "SELECT TITLE FROM CMPHEADER WHERE ID = :ID";
constexpr const char* activityComplete = "SELECT ACTCOMPLETE FROM CMPACTIVITY WHERE ID = :ID";
constexpr const char* activityDelivered = "SELECT DELDONE FROM CMPACTIVITY WHERE ID = :ID";
constexpr const char* campaignProspectCount = "SELECT COUNT( ID ) as ProspectNr From CMPProspects where CMPID = :CMPID ";
constexpr const char* taskDocumentFile = "SELECT DOCUMENTNAME, FILESOURCE, CLOUDSOURCE FROM TASKDOCUMENT WHERE DOCID = :DOCID";
constexpr const char* oppLinkFile = "SELECT FILENAME, CLOUDSOURCE FROM OPPLINK WHERE ID = :ID";
constexpr const char* customerName = "SELECT CustomerDesc from CustomerMaster where CustomerCOde = :CODE";
constexpr const char* prospectAccountName = "SELECT NAME from Prospects where Code = :CODE";
constexpr const char* supplierName = "SELECT suppldesc from SupplierMaster where SupplCode = :CODE";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("library"); }

// A query on the session's CRM connection and its default transaction.
struct CrmQuery {
    // Constructing the query does not open the connection, so callers that need it open it before
    // constructing.
    data::Query q;
    explicit CrmQuery(const std::string& statement)
        : q(CurrentSession().qorcrm, statement, CurrentSession().TransDefault) {}
};

// Searches from the start each time and erases each match until none is left, so text joined by an
// erase is removed on the next pass. For example, "a&EXPORT=Download" gives "a". The only caller
// passes a non-empty constant.
std::string removeNoCase(std::string text, std::string_view what) {
    for (;;) {
        // The unsigned char casts keep std::tolower defined for bytes above 127.
        const auto it = std::search(text.begin(), text.end(), what.begin(), what.end(),
                                    [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
        if (it == text.end()) return text;
        text.erase(it, it + static_cast<std::ptrdiff_t>(what.size()));
    }
}

}  // namespace

int GetUserDefaultTaskType(int userId) {
    OpenCRMConnection();
    CrmQuery c(sql::userDefaultTaskType);
    c.q.param("USERID", userId).open();
    return c.q["DEFTYPE"].asInteger();
}

std::string GetUserEmail(const std::string& loginName) {
    OpenCRMConnection();
    CrmQuery c(sql::userEmail);
    c.q.param("CRMID", loginName).open();
    return Poco::trim(c.q["EMAIL"].asString());
}

std::string GetUserSignature(const std::string& loginName, bool omit) {
    OpenCRMConnection();
    // The connection is opened even when the signature is omitted.
    if (omit) return {};
    CrmQuery c(sql::userSignature);
    c.q.param("CRMID", loginName).open();
    return Poco::trim(c.q["SIGNATURE"].asString());
}

std::string GetUserFullName(int userId) {
    OpenCRMConnection();
    CrmQuery c(sql::userFullName);
    c.q.param("CRMID", userId).open();
    return Poco::trim(c.q["FULLNAME"].asString());
}

std::string GetUserDetail(int userId, const std::string& column) {
    // There is no catch here: a rejected column name or a failed read throws to the caller.
    CrmQuery c(StatementWithColumn(sql::userDetail, column));
    c.q.param("USERID", userId).open();
    return c.q.field(0).asString();
}

bool GetSendNotify() {
    OpenCRMConnection();
    CrmQuery c(sql::sendNotify);
    c.q.open();
    return c.q["SENDNOTIFY"].asBoolean();
}

std::string GetCRMOption(const std::string& column) {
    OpenCRMConnection();
    try {
        // Building the statement is inside the try, so a rejected column name is logged and gives
        // "" as well.
        CrmQuery c(StatementWithColumn(sql::crmOption, column));
        c.q.open();
        return c.q.field(0).asString();
    } catch (const std::exception& e) {
        log().warning("CRM option " + column + ": " + e.what());
        return {};
    }
}

int GetCustAccess() {
    CrmQuery c(sql::custAccess);
    c.q.open();
    return c.q["CUSTACCESS"].asInteger();
}

int GetTaskStamp() {
    CrmQuery c(sql::taskStamp);
    c.q.open();
    const int stamp = c.q["TASKSTAMP"].asInteger();
    // A stamp of zero or below is treated as 1.
    return stamp > 0 ? stamp : 1;
}

std::string GetOppLineOrder() {
    OpenCRMConnection();
    CrmQuery c(sql::oppLineOrder);
    c.q.open();
    // Returns an ORDER BY list on alias A. Settings 1 to 3 pick the listed columns; any other
    // value, 0 included, orders by A.LINENO.
    switch (c.q["OPPLINEORDER"].asInteger()) {
    case 1: return "A.LINEREF";
    case 2: return "A.PRODUCT";
    case 3: return "A.LINETYPE, A.PRODUCT";
    default: return "A.LINENO";
    }
}

void GetTaskCodeFollowUp(int subId, int& followUpDays, int& noteType) {
    OpenCRMConnection();
    CrmQuery c(sql::taskCodeFollowUp);
    c.q.param("SUBID", subId).open();
    // An unknown task code gives 0 follow-up days and note type -1.
    if (c.q.eof()) {
        followUpDays = 0;
        noteType = -1;
        return;
    }
    followUpDays = c.q["FOLLOWUP"].asInteger();
    noteType = c.q["NOTETYPE"].asInteger();
}

bool GetTaskCodeEmail(int subId, int& emailType, std::string& address, bool& excludeSignature) {
    OpenCRMConnection();
    CrmQuery c(sql::taskCodeEmail);
    c.q.param("SUBID", subId).open();
    // On false, all three outputs keep their earlier values.
    if (c.q.eof()) return false;
    emailType = c.q["EMAILTYPE"].asInteger();
    address = c.q["EMAILADDR"].asString();
    excludeSignature = c.q["EXCSIGN"].asBoolean();
    return true;
}

bool GetTaskOpen(const std::string& noteId) {
    OpenCRMConnection();
    CrmQuery c(sql::taskOpen);
    c.q.param("ID", noteId).open();
    return c.q["OPENCLOSED"].asBoolean();
}

std::string GetTaskField(const std::string& column, const std::string& noteId) {
    CrmQuery c(StatementWithColumn(sql::taskField, column));
    c.q.param("NOTEID", noteId).open();
    // Only the field read is guarded; building and opening the statement sit outside the try and
    // can throw.
    try {
        return c.q.field(0).asString();
    } catch (const std::exception& e) {
        log().warning("task column " + column + ": " + e.what());
        return {};
    }
}

std::string LookupProspectName(const std::string& code) {
    try {
        CrmQuery c(sql::prospectName);
        c.q.param("CODE", code).open();
        return c.q["NAME"].asString();
    } catch (const std::exception& e) {
        log().warning("prospect name of " + code + ": " + e.what());
        return {};
    }
}

std::string LookupOppReference(const std::string& id) {
    try {
        CrmQuery c(sql::oppReference);
        c.q.param("ID", id).open();
        return c.q["REFERENCE"].asString();
    } catch (const std::exception& e) {
        log().warning("opportunity reference of " + id + ": " + e.what());
        return {};
    }
}

std::string GetProspectContactField(const std::string& code, const std::string& contactCode, const std::string& column) {
    OpenCRMConnection();
    CrmQuery c(StatementWithColumn(sql::prospectContactField, column));
    c.q.param("CODE", code).param("CONTACTCODE", contactCode).open();
    return c.q.field(0).asString();
}

std::string GetCampaignTitle(const std::string& id) {
    OpenCRMConnection();
    CrmQuery c(sql::campaignTitle);
    c.q.param("ID", id).open();
    return c.q["TITLE"].asString();
}

bool GetActivityComplete(const std::string& activityId) {
    OpenCRMConnection();
    CrmQuery c(sql::activityComplete);
    c.q.param("ID", activityId).open();
    return c.q["ACTCOMPLETE"].asBoolean();
}

bool GetActivityDelivered(const std::string& activityId) {
    OpenCRMConnection();
    CrmQuery c(sql::activityDelivered);
    c.q.param("ID", activityId).open();
    return c.q["DELDONE"].asBoolean();
}

int GetCampaignProspectCount(const std::string& campaignId) {
    OpenCRMConnection();
    CrmQuery c(sql::campaignProspectCount);
    c.q.param("CMPID", campaignId).open();
    return c.q["ProspectNr"].asInteger();
}

std::string GetTaskDocumentFile(const std::string& docId, bool& local) {
    OpenCRMConnection();
    CrmQuery c(sql::taskDocumentFile);
    c.q.param("DOCID", docId).open();
    // local stays true when no row exists.
    local = true;
    if (c.q.eof()) return {};
    const int source = c.q["CLOUDSOURCE"].asInteger();
    // A CLOUDSOURCE above 0 means a cloud file, named by FILESOURCE; otherwise DOCUMENTNAME is
    // used. For example, "doc&Export=Download " becomes "doc".
    local = source <= 0;
    const std::string file = source > 0 ? c.q["FILESOURCE"].asString() : c.q["DOCUMENTNAME"].asString();
    return Poco::trim(removeNoCase(file, "&export=download"));
}

std::string GetOppLinkFile(const std::string& linkId, bool& local) {
    OpenCRMConnection();
    CrmQuery c(sql::oppLinkFile);
    c.q.param("ID", linkId).open();
    local = true;
    if (c.q.eof()) return {};
    // Unlike GetTaskDocumentFile, the file name is returned untrimmed and unstripped.
    local = c.q["CLOUDSOURCE"].asInteger() <= 0;
    return c.q["FILENAME"].asString();
}

std::string GetAccountName(const std::string& code, int accountType) {
    switch (accountType) {
    case kAccountCustomer:
    case kAccountSupplier: {
        // Customers and suppliers come from accounting, selecting one column read as field(0).
        data::Query q{CurrentSession().conPastel, accountType == kAccountCustomer ? sql::customerName : sql::supplierName};
        SetPastelConnection(q);
        q.param("CODE", code).open();
        return q.field(0).asString();
    }
    case kAccountProspect: {
        OpenCRMConnection();
        CrmQuery c(sql::prospectAccountName);
        c.q.param("CODE", code).open();
        return c.q["NAME"].asString();
    }
    case kAccountCampaign: return GetCampaignTitle(code);
    // An unknown type gives the literal "not known" rather than an empty string.
    default: return "not known";
    }
}

data::Date SkipWeekend(data::Date date) {
    // 1970-01-01 was a Thursday; 0 is Sunday.
    const int64_t days = date.days();
    // The double modulo keeps the result in 0 to 6 for dates before the epoch. Days 0 gives 4
    // (Thursday), 2 gives 6 (Saturday, moved to Monday), and -5 gives (-1 + 7) % 7 = 6.
    const int weekday = int(((days + 4) % 7 + 7) % 7);
    if (weekday == 6) return date.addDays(2);
    if (weekday == 0) return date.addDays(1);
    return date;
}

data::Timestamp SkipWeekend(data::Timestamp date) {
    // Only the date part moves; the time of day is kept.
    date.date = SkipWeekend(date.date);
    return date;
}

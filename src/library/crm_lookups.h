#pragma once
// Single values of the CRM database (and account names of either database) for the session being
// served. Each routine makes its own query on the session's connections, binds its values as
// parameters, reads one row and frees the query. Column names passed by code are checked
// (sql_text.h). A missing row is no error and gives the value named below; unless a routine says
// otherwise, a database error reaches the caller.
#include "platform/data/value.h"

#include <string>

// Account types.
inline constexpr int kAccountCustomer = 1, kAccountProspect = 2, kAccountSupplier = 3, kAccountCampaign = 99;

// ---- users ----
int GetUserDefaultTaskType(int userId);                                    // DEFTYPE; no row 0
std::string GetUserEmail(const std::string& loginName);                     // trimmed
std::string GetUserSignature(const std::string& loginName, bool omit);      // trimmed; "" when omit
std::string GetUserFullName(int userId);                                    // trimmed
std::string GetUserDetail(int userId, const std::string& column);           // any USERDETAILS column as text

// ---- options ----
bool GetSendNotify();                                  // SMTPSETTING SENDNOTIFY; no row false
std::string GetCRMOption(const std::string& column);   // CRMOPT ID 1; "" also when the statement fails
int GetCustAccess();                                   // CRMOPT CUSTACCESS; no row 0
int GetTaskStamp();                                    // TASKSTAMP when above 0, else 1
std::string GetOppLineOrder();                         // "A.LINENO", "A.LINEREF", "A.PRODUCT", "A.LINETYPE, A.PRODUCT"

// ---- task codes and tasks ----
// FOLLOWUP days and NOTETYPE of a sub-task code; no row: 0 and -1.
void GetTaskCodeFollowUp(int subId, int& followUpDays, int& noteType);
// E-mail settings of a sub-task code; false without a row (outputs untouched).
bool GetTaskCodeEmail(int subId, int& emailType, std::string& address, bool& excludeSignature);
bool GetTaskOpen(const std::string& noteId);           // OPENCLOSED; no row false
// A TASKS column as text; "" when the value cannot be read; a failing statement reaches the caller.
std::string GetTaskField(const std::string& column, const std::string& noteId);

// ---- prospects, opportunities, campaigns ----
std::string LookupProspectName(const std::string& code);     // "" also on any error (logged)
std::string LookupOppReference(const std::string& id);       // "" also on any error (logged)
std::string GetProspectContactField(const std::string& code, const std::string& contactCode, const std::string& column);
std::string GetCampaignTitle(const std::string& id);
bool GetActivityComplete(const std::string& activityId);
bool GetActivityDelivered(const std::string& activityId);
int GetCampaignProspectCount(const std::string& campaignId);

// ---- documents ----
// The file of a task document: the cloud link (FILESOURCE) when CLOUDSOURCE > 0, else the stored
// file (DOCUMENTNAME), with every "&export=download" (any case) removed and trimmed. local is true
// when CLOUDSOURCE <= 0; no row: "" and true.
std::string GetTaskDocumentFile(const std::string& docId, bool& local);
// FILENAME of an opportunity document as stored; local is true when CLOUDSOURCE <= 0; no row: "" and true.
std::string GetOppLinkFile(const std::string& linkId, bool& local);

// ---- accounts of any type ----
// Name of an account: customer and supplier from the accounting database, prospect from the CRM,
// campaign title for type 99; "not known" for other types; "" for an account that does not exist.
std::string GetAccountName(const std::string& code, int accountType);

// ---- dates ----
// Saturday and Sunday move to the following Monday; the time of day is kept.
data::Date SkipWeekend(data::Date date);
data::Timestamp SkipWeekend(data::Timestamp date);

#pragma once
// The state of a session: its CRM and accounting connections with their transactions, the shared
// look-up queries, the login state and the values pages hand each other, and the connection
// helpers. It stands below the routines of src/library, which work on it; the current records and
// their events stand above them (records/user_session.h, whose TIWUserSession is this state with
// its records).
#include "platform/data/connection.h"
#include "platform/data/data_source.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/mail/message.h"
#include "platform/mail/smtp_client.h"
#include "platform/report/report.h"
#include "platform/web/pages/page_class.h"
#include "platform/web/pages/session.h"

#include <optional>
#include <string>

class SessionState : public web::SessionData {
public:
    SessionState();
    ~SessionState() override;
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // ---- connections and transactions ----
    data::FirebirdConnection qorcrm;
    data::OdbcConnection conPastel;
    data::Transaction& TransDefault;       // default transaction of CRM queries that name no other
    data::Transaction transcrmupdate;      // the record queries read and post on it
    data::Transaction TransWriteSep;       // rows that code writes itself
    data::Transaction Transpastel;         // accounting rows written together with CRM rows

    // ---- shared look-up queries ----
    data::Query tblUsers, tblTaskMain, tblTaskSub, tblOppForm, tblOppFee, tblOppFeeDue, tblOppCategory,
        tblBranch, tblOppSource, tblOppBudget, tblcmpHeader, tblActContact, qrySalesCode, qryCategory;
    data::DataSource dsUsers{tblUsers}, dsTaskMain{tblTaskMain}, dsTaskSub{tblTaskSub}, dsOppForm{tblOppForm},
        dsoppfee{tblOppFee}, dsoppfeedue{tblOppFeeDue}, dsOppCategory{tblOppCategory}, dsBranch{tblBranch},
        dsOppSource{tblOppSource}, dsOppBudget{tblOppBudget}, dscmpHeader{tblcmpHeader},
        dsActContact{tblActContact}, dssalescode{qrySalesCode}, dsCategory{qryCategory};

    // ---- e-mail: the client setSMTPSettings configures, the message the pages fill ----
    mail::SmtpClient crmSMTP{mail::SmtpSettings{}};
    mail::Message IdMessage1;

    // ---- the report object (its script functions: library/report_binding.h) ----
    report::Report qorReport;

    // ---- login state ----
    std::string ErrorMsg;
    bool Loggedin = false;
    std::string UserID;        // login name (USERDETAILS CRMID), also the database user
    std::string Username;      // full name
    int CRMUser = 0;           // numeric user id (USERDETAILS USERID)
    std::string ReportPath;
    bool ShowError = false;
    bool MobileUser = false;
    std::string URL;
    std::string IPAddress;

    // ---- values pages hand each other ----
    std::string CustomerNo, Supplier, Prospect, Inventory;
    int ContactType = 0;
    std::string ContactCode;
    std::string NoteID;        // current task key
    web::PageClass CallForm;   // page to return to; empty: the page's own default
    std::string TaskAccount, TaskName, TaskEmail;
    int TaskType = 0;
    std::string CMPHeader, CMPID;
    std::string CmpActivityID;  // the activity chosen on the campaign page, kept across its visits
    int CreateType = 0;
    std::string SalesID;       // current opportunity key

    // ---- login, navigation, end of a visit ----
    bool checkUser(const std::string& aUserID, const std::string& aPassword, const std::string& aCRMData);
    void ResetUsers();
    void MoveToPage(web::PageClass AFormClass);
    template <class T>
    void MoveToPage() { MoveToPage(web::pageClass<T>()); }
    void LogOut();
    void GoodBye();

    // While the session is idle: lets go of the attachments of both connections (the rows of its
    // data sets, the current records among them, stay; the next use connects anew with the same
    // login). A connection with work of a transaction or a data set still reading stays attached.
    void releaseIdleConnections();

    // The CRM database this session connects to (chosen at its login).
    const std::string& CRMDatabase() const { return FCRMDatabase; }

    // ---- cookies and files of the session ----
    void setCookieValue(const std::string& aCookieName, const std::string& aCookieValue);
    std::string getCookieValue(const std::string& aCookieName);
    std::string getUserCacheDir();

    // Reversible inversion of every byte (stored SMTP passwords), blanks trimmed at both ends.
    // Works on single-byte text; callers convert to and from Windows-1252.
    static std::string EnDeCrypt(const std::string& Value);

private:
    std::string FPassword;
    std::string FCRMDatabase;

    void qorcrmBeforeConnect(data::Connection&);
    void qorcrmAfterDisconnect(data::Connection&);
    void conPastelBeforeConnect(data::Connection&);
    void qrySalesCodeBeforeOpen(data::Query&);
};

// The state of the session being served on this thread.
SessionState& CurrentSession();

// ---- the connections of the session being served ----
// Opens the CRM connection of the current session when it is not connected.
void OpenCRMConnection();

// The reads of one request on the CRM connection in one transaction: connects when needed and
// starts TransDefault (the statements of the request run in it, in place of a transaction each,
// whose start and commit are round trips of their own); it is committed when the scope ends. When
// TransDefault is already active, the reads join it and the scope leaves it as it is. Only for
// reading: a statement that writes keeps its own transaction.
//
//   CrmReads reads;
//   const TaskAccess access = TaskAccess::ForSession();   // the rule, the count and the rows
//   ...                                                      // see one state of the database
class CrmReads {
public:
    CrmReads();
    ~CrmReads();
    CrmReads(const CrmReads&) = delete;
    CrmReads& operator=(const CrmReads&) = delete;

private:
    std::optional<data::TransactionScope> scope_;
};

// Attaches the query to the session's accounting connection and opens that connection when needed.
void SetPastelConnection(data::Query& query);

// The accounting login of the current user (empty texts when neither row exists).
void GetPastelLogin(std::string& server, std::string& user, std::string& password, std::string& dataSource);

// The user's report folder; blank when neither row has one.
std::string GetReportPath();

// The accounting company folder, trimmed and with a trailing separator; empty stays empty.
std::string GetPastelCompanyPath();

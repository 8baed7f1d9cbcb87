#pragma once
// The per-session data module: the session's CRM and accounting connections with their
// transactions, the shared look-up queries, the login state and the values pages hand each other.
#include "platform/data/connection.h"
#include "platform/data/data_source.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/mail/message.h"
#include "platform/mail/smtp_client.h"
#include "platform/report/report.h"
#include "platform/web/page_class.h"
#include "platform/web/session.h"

#include <string>

class TIWUserSession : public web::SessionData {
public:
    TIWUserSession();
    ~TIWUserSession() override;
    TIWUserSession(const TIWUserSession&) = delete;
    TIWUserSession& operator=(const TIWUserSession&) = delete;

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
    int CreateType = 0;
    std::string SalesID;       // current opportunity key

    // ---- the current records (task, opportunity, prospect) that pages bind to ----
    // Writing a key makes the record current: AssignNoteID opens the task or stores a new one
    // with defaults; AssignSalesID opens the opportunity or starts a new header (not yet posted).
    // NoteID and SalesID keep the key last written.
    data::Query tblTasks, tblTaskProduct, tblOppHeader, tblOppLine, tblOppNotes, tblOppCosts, tblProspects,
        tblProspectContact;
    data::DataSource dsTasks{tblTasks}, dstaskproduct{tblTaskProduct}, dsOppHeader{tblOppHeader},
        dsOppLine{tblOppLine}, dsOppNotes{tblOppNotes}, dsOppCosts{tblOppCosts}, dsProspect{tblProspects},
        dsProspectContact{tblProspectContact};
    void AssignNoteID(const std::string& key);
    void AssignSalesID(const std::string& key);

    // ---- login, navigation, end of a visit ----
    bool checkUser(const std::string& aUserID, const std::string& aPassword, const std::string& aCRMData);
    void ResetUsers();
    void MoveToPage(web::PageClass AFormClass);
    template <class T>
    void MoveToPage() { MoveToPage(web::pageClass<T>()); }
    void LogOut();
    void GoodBye();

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
    std::string FLineID;

    void qorcrmBeforeConnect(data::Connection&);
    void qorcrmAfterDisconnect(data::Connection&);
    void conPastelBeforeConnect(data::Connection&);
    void qrySalesCodeBeforeOpen(data::Query&);
};

// The data module of the session being served on this thread.
TIWUserSession& UserSession();

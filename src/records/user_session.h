#pragma once
// The per-session data module as the pages see it: the session's state (session/session_state.h)
// with its current records, the task, the opportunity and the prospect that pages bind to, whose
// events use the routines of src/library.
#include "platform/data/data_source.h"
#include "platform/data/query.h"
#include "session/session_state.h"

#include <string>

class TIWUserSession : public SessionState {
public:
    TIWUserSession();
    ~TIWUserSession() override;

    // ---- the current records (task, opportunity, prospect) that pages bind to ----
    // Writing a key makes the record current: AssignNoteID opens the task or stores a new one
    // with defaults; AssignSalesID opens the opportunity or starts a new header (not yet posted).
    // NoteID and SalesID keep the key last written.
    //
    // All of them read and post on transcrmupdate; each post commits at once. Their events keep
    // the keys of new detail rows, the links to the parent and the task reference numbers; the
    // opportunity lines' events keep the line amounts and the header totals (opportunity_lines.cpp).
    //
    //   tblTasks            TASKS (NOTEID) with the sub code's DETAILS
    //   tblTaskProduct      TASKPRODUCTS of the task (PRDID), with TOTALPRICE; new rows get their keys
    //   tblOppHeader        OPPHEADER (ID) with TASKDETAIL and OPPCATEGORYTITLE
    //   tblOppLine          OPPLINES of the opportunity (ID), in LINENO order, with the computed amounts
    //   tblOppNotes         the OPPNOTES row of the opportunity; appended (not posted) when it has none
    //   tblOppCosts         OPPCOST rows of the opportunity; new rows get key, opportunity, date, user
    //   tblProspects        PROSPECTS (CODE); opening it opens the prospect's contacts
    //   tblProspectContact  PROSPECTCONTACT rows of the prospect (CODE;CONTACTCODE)
    data::Query tblTasks, tblTaskProduct, tblOppHeader, tblOppLine, tblOppNotes, tblOppCosts, tblProspects,
        tblProspectContact;
    data::DataSource dsTasks{tblTasks}, dstaskproduct{tblTaskProduct}, dsOppHeader{tblOppHeader},
        dsOppLine{tblOppLine}, dsOppNotes{tblOppNotes}, dsOppCosts{tblOppCosts}, dsProspect{tblProspects},
        dsProspectContact{tblProspectContact};

    // Makes the task current. A key with a TASKS row opens that task and puts its ACCOUNT,
    // CONTACTCODE and CONTACTTYPE into CustomerNo, ContactCode and ContactType. Any other key
    // creates a task under it at once, for CRMUser, on the account of ContactType (CustomerNo,
    // Prospect or Supplier) and ContactCode, with the user's default task type, today's date,
    // 09:00 to 09:30, open, and (when CallForm is the opportunity entry page) the current
    // opportunity. Unposted edits of the task that was current are discarded; its products' are
    // posted.
    //
    // Keys: a page passes only
    //  - a key it rendered for this user and got back through its click grid or list (the web
    //    layer lets no other key through), or
    //  - a key the server makes for a new record: AssignNoteID(NewGuidString()).
    // Never a key taken from the request as it comes: an unknown key creates a record under it.
    void AssignNoteID(const std::string& key);
    // The task that AssignNoteID created in this visit, when it is the current one and is still
    // empty as stored (no subject, no products, no documents): deletes it, with the campaign
    // prospect's link to it, so that a new task the user cancels leaves nothing behind. True
    // when it deleted one. The caller closes tblTasks afterwards.
    bool DropEmptyNewTask();
    // Makes the opportunity current, with its notes and lines. A key with an OPPHEADER row opens
    // it and puts ACCOUNT, CONTACTCODE and OPTYPE into CustomerNo, ContactCode and ContactType.
    // Any other key starts a new header under it in insert mode (stored by the page's Save or by
    // its first posted line) with status 1, the account of ContactType, the customer's currency
    // and today's rate, the default sales code and a newly taken opportunity number. Unposted
    // edits of the opportunity that was current are discarded. The same rule for keys as above:
    // AssignSalesID(NewGuidString()) for a new opportunity. Errors of the look-ups reach the
    // caller, and no half header stays behind.
    void AssignSalesID(const std::string& key);

    // Lines of the current opportunity (tblOppLine). Its events fill a new line's defaults, work
    // out each posted line's discount and tax in the opportunity's currency and in the home
    // currency, and keep the header's SALES, COSTS, CURRSALE and CURRCOST equal to the sums of
    // the stored lines; the first posted line stores a new header. A line whose amounts cannot
    // be converted to the home currency is refused (web::UserError) and stays in edit mode.
    //
    // Posts the pending line (a pending header is stored first) and the totals in one
    // transaction: when the totals cannot be worked out or stored, the line is not stored either,
    // the lines and totals are read again as stored and the error reaches the caller. A line
    // refused before it is written keeps the input in edit mode. Pages post lines through this,
    // not tblOppLine.post().
    void PostOppLine();
    //
    // Deletes the current line with its matrix rows, numbers the remaining lines 1, 2, 3 ... and
    // recomputes the totals, all in one transaction: on any failure nothing of it is stored and
    // the error reaches the caller. Pages delete lines through this, not tblOppLine.deleteRecord().
    void DeleteOppLine();
    // The discount amount of an extended value at a percentage: 0 for a percentage of 0, else
    // aExtendedValue / 100 x aDiscount, exactly in decimal and not rounded.
    static double CalcOppDiscount(double aDiscount, double aExtendedValue);
    // The discount percentage a new line of the current opportunity starts with: the customer's
    // discount for a customer (ContactType 1), else 0. Lines that are not inventory items keep it.
    double NewOppLineDiscount();

private:
    std::string FLineID;
    std::string FNewTaskKey;  // the task AssignNoteID created in this visit

    // The record queries and their events (task_records.cpp, opportunity_records.cpp,
    // opportunity_lines.cpp, prospect_records.cpp).
    void SetUpTaskRecords();
    void SetUpOpportunityRecords();
    void SetUpOpportunityLines();
    void SetUpProspectRecords();
    void AppendNewTask(const std::string& key);
    void AppendNewOpportunity(const std::string& key);
    void tblTasksBeforeOpen(data::Query& task);
    void tblTasksAfterOpen(data::Query& task);
    void tblTasksBeforeClose(data::Query& task);
    void tblTasksBeforePost(data::Query& task);
    void tblTaskProductAfterInsert(data::Query& product);
    void tblOppNotesAfterOpen(data::Query& notes);
    void tblOppCostsAfterInsert(data::Query& cost);
    void tblOppLineAfterInsert(data::Query& line);
    void tblOppLineBeforePost(data::Query& line);
    void tblOppLineAfterPost(data::Query& line);
    void tblOppLineBeforeDelete(data::Query& line);
    void tblOppLineAfterDelete(data::Query& line);
    void UpdateOppTotals();
    // After a change of the lines that was rolled back: the lines and the header as stored.
    void ShowStoredOppLines(const char* after);
    void RenumberOppLines();
    void tblProspectsBeforeOpen(data::Query& prospect);
    void tblProspectsAfterOpen(data::Query& prospect);
    void tblProspectsBeforeClose(data::Query& prospect);
    void tblProspectContactAfterInsert(data::Query& contact);
    void tblProspectContactBeforeClose(data::Query& contact);
};

// The data module of the session being served on this thread.
TIWUserSession& UserSession();

// The current task and its products.
#include "library/crm_lookups.h"
#include "library/record_keys.h"
#include "session/session_state.h"
#include "records/record_queries.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <utility>

namespace {

namespace sql {
// The task comes with the DETAILS of its sub code; no sub code gives a null DETAILS.
constexpr const char* task =
    "SELECT A.*, B.DETAILS FROM TASKS A LEFT OUTER JOIN TASKCODES B ON B.SUBID = A.SUBTASK WHERE A.NOTEID = :NOTEID";
constexpr const char* taskProducts =
    "SELECT A.*, A.PRDQTY*A.PRDPRICE AS TOTALPRICE FROM TASKPRODUCTS A WHERE A.NOTEID = :NOTEID ORDER BY A.PRDCODE";
// The sub codes under a code; no rows means the code has no sub codes.
constexpr const char* subCodes = "SELECT MAINID, SUBID FROM TASKCODES where MainID = :SubID";
// Deletes only a task with a blank subject and no products or documents, so the row count tells
// whether it was deleted.
constexpr const char* dropEmptyTask =
    "DELETE FROM TASKS T WHERE T.NOTEID = :NOTEID AND TRIM(COALESCE(T.SUBJECT, '')) = '' "
    "AND NOT EXISTS (SELECT 1 FROM TASKPRODUCTS P WHERE P.NOTEID = T.NOTEID) "
    "AND NOT EXISTS (SELECT 1 FROM TASKDOCUMENT D WHERE D.NOTEID = T.NOTEID)";
// Clears the campaign prospect's link to the task being deleted.
constexpr const char* unlinkProspect = "UPDATE CMPPROSPECTS SET TASKID = NULL WHERE TASKID = :NOTEID";
}  // namespace sql

// The classic opportunity entry page: tasks created while it is the page to return to belong to
// the current opportunity.
constexpr const char* kOpportunityEntryPage = "Tcrmsalesoppent";

}  // namespace

void TIWUserSession::SetUpTaskRecords() {
    records::setUp(tblTasks, qorcrm, transcrmupdate, sql::task, "TASKS", "NOTEID");
    tblTasks.on.beforeOpen = [this](data::Query& q) { tblTasksBeforeOpen(q); };
    tblTasks.on.afterOpen = [this](data::Query& q) { tblTasksAfterOpen(q); };
    tblTasks.on.beforeClose = [this](data::Query& q) { tblTasksBeforeClose(q); };
    tblTasks.on.beforePost = [this](data::Query& q) { tblTasksBeforePost(q); };

    records::setUp(tblTaskProduct, qorcrm, transcrmupdate, sql::taskProducts, "TASKPRODUCTS", "PRDID");
    // The products follow dsTasks, so they belong to the task that is open.
    tblTaskProduct.setMasterSource(&dsTasks);
    tblTaskProduct.on.afterInsert = [this](data::Query& q) { tblTaskProductAfterInsert(q); };
}

void TIWUserSession::AssignNoteID(const std::string& key) {
    NoteID = key;
    tblTasks.cancel();   // unposted edits of the task that was current are discarded
    tblTasks.close();
    tblTasks.param("NOTEID", key).open();
    if (!tblTasks.isEmpty()) {
        // FNewTaskKey stays only while the task this visit created is current, so DropEmptyNewTask
        // can never delete another task.
        if (key != FNewTaskKey) FNewTaskKey.clear();
        CustomerNo = tblTasks["ACCOUNT"].asString();
        ContactCode = tblTasks["CONTACTCODE"].asString();
        ContactType = tblTasks["CONTACTTYPE"].asInteger();
        return;
    }
    AppendNewTask(key);
}

void TIWUserSession::AppendNewTask(const std::string& key) {
    if (CallForm.name() != records::kCampaignPage) {
        CMPID.clear();
        CMPHeader.clear();
    }
    auto& task = tblTasks;
    task.append();
    try {
        task["NOTEID"] = key;
        task["NOTETYPE"] = GetUserDefaultTaskType(CRMUser);
        task["USERID"] = CRMUser;
        // ContactType picks the account: 1 CustomerNo, 2 Prospect, 3 Supplier; any other value
        // leaves ACCOUNT unset.
        if (ContactType == 1) task["ACCOUNT"] = CustomerNo;
        else if (ContactType == 2) task["ACCOUNT"] = Prospect;
        else if (ContactType == 3) task["ACCOUNT"] = Supplier;
        task["CONTACTCODE"] = ContactCode;
        task["CONTACTTYPE"] = ContactType;
        task["ENTRYDATE"] = data::Date::today();
        task["STARTTIME"] = data::Time{9, 0, 0};
        task["ENDTIME"] = data::Time{9, 30, 0};
        task["ENTRYBY"] = CRMUser;
        task["OPENCLOSED"] = true;
        if (CallForm.name() == kOpportunityEntryPage) task["OPPID"] = SalesID;
        if (!Poco::trim(CMPID).empty()) task["CMPID"] = CMPID;
        if (!Poco::trim(CMPHeader).empty()) task["CMPHEADER"] = CMPHeader;
    } catch (...) {
        task.cancel();   // no half task stays behind
        throw;
    }
    // Stored at once. When that fails the task stays in insert mode and the page shows the
    // defaults; its Save tries again.
    try {
        task.post();
        // Set only once the task is stored, so a task never stored is not a candidate for
        // DropEmptyNewTask.
        FNewTaskKey = key;
    } catch (const std::exception& e) {
        records::logFailure("storing the new task " + key, e);
    }
}

bool TIWUserSession::DropEmptyNewTask() {
    if (FNewTaskKey.empty() || FNewTaskKey != NoteID) return false;
    // Taking the key clears it, so the drop is tried once, even when it deletes nothing.
    const std::string key = std::exchange(FNewTaskKey, {});
    auto& trans = TransWriteSep;
    // Pending work on TransWriteSep is rolled back first, so the delete and unlink commit on their
    // own.
    if (trans.active()) trans.rollback();
    data::TransactionScope scope{trans};
    data::Query drop{qorcrm, sql::dropEmptyTask, trans};
    // A count other than 1 means the task has content or is gone; returning leaves the scope
    // uncommitted.
    if (drop.param("NOTEID", key).execute() != 1) return false;
    data::Query unlink{qorcrm, sql::unlinkProspect, trans};
    unlink.param("NOTEID", key).execute();
    // The delete and the unlink are committed together.
    scope.commit();
    return true;
}

void TIWUserSession::tblTasksBeforeOpen(data::Query&) { OpenCRMConnection(); }

void TIWUserSession::tblTasksAfterOpen(data::Query&) {
    // Reopened after each task opens, so the products follow the new task's NOTEID.
    tblTaskProduct.close();
    tblTaskProduct.open();
}

void TIWUserSession::tblTasksBeforeClose(data::Query&) {
    // Pending product edits are posted, or logged and dropped, before the products close with the
    // task.
    records::postOrDrop(tblTaskProduct, "a product of the task");
    tblTaskProduct.close();
}

void TIWUserSession::tblTasksBeforePost(data::Query& task) {
    // The fields below can be set only in edit mode.
    if (!task.editing()) task.edit();
    // A main code without sub codes is kept as the sub code. A task stored so before has no main
    // code: its sub code stays.
    if (!task["MAINTASK"].isNull()) {
        // The look-up reads on TransDefault, not on the update transaction. Example: MAINTASK 7
        // with no TASKCODES row under MainID 7 stores SUBTASK 7 and clears MAINTASK.
        data::Query codes{qorcrm, sql::subCodes, TransDefault};
        codes.param("SubID", task["MAINTASK"].asInteger()).open();
        if (codes.eof()) {
            task["SUBTASK"] = task["MAINTASK"].value();
            task["MAINTASK"].clear();
        }
    }
    // A reference number is taken only for a blank TASKREFNO, from the codes after the move above.
    if (Poco::trim(task["TASKREFNO"].asString()).empty())
        task["TASKREFNO"] = GetNextTaskRefNo(task["MAINTASK"].asInteger(), task["SUBTASK"].asInteger());
}

void TIWUserSession::tblTaskProductAfterInsert(data::Query& product) {
    product["PRDID"] = NewGuidKey();
    // The product belongs to the current task by its NOTEID.
    product["NOTEID"] = tblTasks["NOTEID"].value();
}

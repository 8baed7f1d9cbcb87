// The desktop task page's documents and campaign tabs: the task's documents (upload, list,
// download) and the campaign activity the task belongs to.
#include "activitypages/desktop_task_page.h"

#include "library/task_documents.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <filesystem>

namespace {

namespace sql {
// Lists one note's documents in the order they were entered.
constexpr const char* taskDocuments = "SELECT * FROM TASKDOCUMENT WHERE NOTEID = :NOTEID ORDER BY entrydate";
}  // namespace sql

// A null field gives empty text. Otherwise the time is passed as minutes after midnight, so 14:05
// becomes 14 * 60 + 5 = 845.
std::string dateTimeText(const data::Field& f) {
    if (f.isNull()) return {};
    const data::Timestamp ts = f.asTimestamp();
    return web::formatDate(ts.date.calendar()) + " " + web::formatTime(ts.time.hour * 60 + ts.time.minute);
}

}  // namespace

void TqorTaskMaint::LoadTaskDocuments() {
    // The grid is emptied and rebuilt from the database on each call, so it matches the stored
    // rows after an upload.
    griddocuments.clearRows();
    OpenCRMConnection();
    data::Query q{us.qorcrm, sql::taskDocuments};
    q.param("NOTEID", us.NoteID).open();
    for (; !q.eof(); q.next()) {
        // A source greater than 0 keeps the stored name as it is. Source 0 or below passes it
        // through DocumentDisplayName.
        const int source = q["CLOUDSOURCE"].asInteger();
        const std::string stored = q["DOCUMENTNAME"].asString();
        // A stored file shows the name it was uploaded under, not the server's folders.
        griddocuments.addRow(q["DOCID"].asString())
            .cell("DOCID", q["DOCID"].asString())
            .cell("ENTRYDATE", dateTimeText(q["ENTRYDATE"]))
            .cell("SOURCE", GetCloudSourceName(source))
            .cell("SUBJECT", q["SUBJECT"].asString())
            .cell("DOCUMENTNAME", source > 0 ? stored : DocumentDisplayName(stored))
            .cell("FILEID", q["FILEID"].asString())
            .cell("FILESOURCE", q["FILESOURCE"].asString())
            .cell("INCLUDEEML", q["INCLUDEEML"].asBoolean() ? "1" : "0")
            .cell("SOURCEID", std::to_string(source));
    }
}

void TqorTaskMaint::btngetdocumentClick() {
    const std::string key = Poco::trim(griddocuments.selectedKey());
    // Nothing is offered when no row is selected.
    if (key.empty()) return;
    try {
        OfferTaskDocument(taskDownload, us.NoteID, key);
    } catch (const DocumentError& e) {
        // Only DocumentError is caught and shown; any other exception propagates.
        notify(e.what(), web::MessageKind::Error);
    }
}

void TqorTaskMaint::docUploadComplete(const web::UploadedFile& file) {
    // An upload without a client file name is ignored.
    if (Poco::trim(file.clientName).empty()) return;
    try {
        AddTaskDocument(us.NoteID, file.path, file.clientName);
    } catch (const DocumentError& e) {
        notify(e.what(), web::MessageKind::Error);
        // On failure the method returns before the cache copy is removed and before the grid is
        // refreshed.
        return;
    }
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing after the document was already
    // stored.
    std::filesystem::remove(file.path, ec);  // the upload's cache copy; the stored one stays
    LoadTaskDocuments();
}

void TqorTaskMaint::LoadTaskCampaign() {
    gridCampaign.clearRows();
    auto& t = us.tblTasks;
    OpenCRMConnection();
    data::Query q{us.qorcrm, TaskCampaignActivitySql};
    // The campaign activity is looked up by the task's CMPID and CMPHEADER values.
    q.param("ID", t["CMPID"].value()).param("HeaderID", t["CMPHEADER"].value()).open();
    // The rows are keyed by a running count from 1, so keys are unique for each load but do not
    // identify stored rows.
    int row = 0;
    for (; !q.eof(); q.next()) {
        gridCampaign.addRow(std::to_string(++row))
            .cell("SEQNO", std::to_string(q["SEQNO"].asInteger()))
            .cell("SUBJECT", q["SUBJECT"].asString())
            .cell("NOTES", q["NOTES"].asString())
            .cell("DELMETHOD", q["DELMETHOD"].asString())
            .cell("DELFILENAME", q["DELFILENAME"].asString())
            .cell("LOADPROSPECTS", q["LOADPROSPECTS"].asBoolean() ? "1" : "0")
            .cell("CMPTYPE", q["CMPTYPE"].asString())
            .cell("REASON", q["REASON"].asString())
            .cell("STATUS", q["STATUS"].asString())
            .cell("TITLE", q["TITLE"].asString())
            .cell("STAGETITLE", q["STAGETITLE"].asString());
    }
}

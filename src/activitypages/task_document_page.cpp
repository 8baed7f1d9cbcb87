/*
 * The task documents page: an uploaded file is stored against the current task with the subject,
 * entry date and e-mail flag typed on the page, and the list re-renders through the TASKDOCUMENTS
 * template tag after a reload. Clicking a listed document offers it through dlDocument. Results
 * and DocumentError messages appear in lblmessage, which the msgresult timer hides again.
 */
#include "activitypages/task_document_page.h"

#include "activitypages/task_edit_page.h"
#include "corepages/document_uploader.h"
#include "library/task_documents.h"
#include "platform/web/pages/actions.h"
#include "records/user_session.h"

#include <Poco/String.h>

#include <filesystem>

namespace {

std::chrono::year_month_day today() { return data::Date::today().calendar(); }

}  // namespace

Tcrmtaskdocument::Tcrmtaskdocument(web::PageContext& ctx) : ClassicPage(ctx, "crmtaskdocument.html") {
    setTitle("Task Documents");
    options().lockUntilLoaded = true;
    edtsubject.setMaxLength(50);
    edtentrydate.setDate(today());
    lblmessage.setVisible(false);
    dlDocument.setDialogTitle("Task Documents");
    UseDocumentDropArea(FileDocument);
}

web::Html Tcrmtaskdocument::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "TASKDOCUMENTS") return GetTaskDocumentsHTML(DocumentList);
    return {};
}

void Tcrmtaskdocument::ShowMessage(const std::string& text) {
    lblmessage.setText(text);
    lblmessage.setVisible(true);
    // The timer's first tick hides the message and stops itself, so each message shows for one
    // interval.
    msgresult.start();
}

void Tcrmtaskdocument::msgresultAsyncTimer() {
    lblmessage.setVisible(false);
    msgresult.stop();
}

void Tcrmtaskdocument::FileDocumentAsyncUploadCompleted(const web::UploadedFile& file) {
    // An upload without a client file name is ignored.
    if (Poco::trim(file.clientName).empty()) return;
    auto& s = UserSession();
    TaskDocumentEntry entry;
    entry.subject = Poco::trim(edtsubject.text());
    // An empty date field stores today's date.
    const auto date = edtentrydate.date().value_or(today());
    entry.entryDate.date = data::Date::fromCalendar(date);
    entry.includeEmail = edtIncludeEmail.checked();
    try {
        // The open task's key comes first; without an open task list, the session's NoteID is
        // used.
        const std::string noteId = s.tblTasks.active() ? s.tblTasks["NOTEID"].asString() : s.NoteID;
        if (noteId.empty()) throw DocumentError("There is no task to add the document to.");
        StoreTaskDocument(noteId, file.path, file.clientName, entry);
    } catch (const DocumentError& e) {
        // The fields keep what was typed, so the user can retry.
        ShowMessage(e.what());
        return;
    }
    std::error_code ec;
    std::filesystem::remove(file.path, ec);  // the upload's cache copy; the stored one stays
    // The fields are reset only after a successful store.
    edtentrydate.setDate(today());
    edtsubject.setText({});
    edtIncludeEmail.setChecked(false);
    ShowMessage("Document has been uploaded and saved");
    pendingActions().reload();  // the list shows the new document
}

void Tcrmtaskdocument::DocumentListColumns0Click(const std::string& id) {
    if (Poco::trim(id).empty()) return;
    try {
        OfferTaskDocument(dlDocument, UserSession().NoteID, id);
    } catch (const DocumentError& e) {
        ShowMessage(e.what());
    }
}

void Tcrmtaskdocument::btnreturnClick() { MoveToPage<Tcrmtaskmaint>(); }

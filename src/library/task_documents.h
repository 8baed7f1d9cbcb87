#pragma once
// Documents of tasks and sales opportunities: files copied into the accounting company's upload
// folder (the company folder + "webUpload/") and recorded in TASKDOCUMENT or OPPLINK, the list of
// the current task's documents, and the way a page hands a stored document to the browser.
//
// A copy never overwrites a file: it is stored under a new name "<16 hex digits>-<base name>",
// created exclusively, so two uploads of "report.pdf" (for one task or for two) are two files and
// two rows. The base name stays what the list shows and what a download is called. The row is
// written in a transaction of its own on TransWriteSep; when it cannot be written, the copy is
// removed again. Every failure throws DocumentError with a text meant for the user (database
// details go to the log).
#include "platform/data/value.h"
#include "platform/mail/message.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/files.h"
#include "platform/web/markup/html.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The upload folder of the logged-in user's company: GetPastelCompanyPath + "webUpload/".
// Throws DocumentError when no company folder is set (never the current folder).
std::filesystem::path GetUploadFolder();

// What a task document row records besides its file.
struct TaskDocumentEntry {
    std::string subject;            // SUBJECT
    data::Timestamp entryDate;      // ENTRYDATE
    bool includeEmail = false;      // INCLUDEEML: attached to the task's e-mails
};

// Copies `file` into the upload folder under a unique name ending in `fileName` (a base name is
// taken of it) and records the TASKDOCUMENT row of the task; returns the new DOCID. The upload
// folder is created when missing.
std::string StoreTaskDocument(const std::string& noteId, const std::filesystem::path& file,
                              const std::string& fileName, const TaskDocumentEntry& entry);

// A file for a task: subject = the file's base name, entry date = now, not for e-mails.
// `fileName` is the name to keep (the browser's name of an upload); empty: the file's own name.
void AddTaskDocument(const std::string& noteId, const std::filesystem::path& file, const std::string& fileName = {});

// What an opportunity document row (OPPLINK) records besides its file.
struct OppDocumentEntry {
    std::string subject;            // SUBJECT
    bool includeEmail = false;      // INCLUDEEML
};

// Copies `file` into the upload folder under a unique name ending in `fileName` (a base name is
// taken of it) and records the OPPLINK row of the opportunity `oppId` with its number `reference`
// (SALESOPP) and ATTACHDATE = today; returns the new ID. The upload folder is created when missing.
std::string StoreOppDocument(const std::string& oppId, const std::string& reference, const std::filesystem::path& file,
                             const std::string& fileName, const OppDocumentEntry& entry);

// A file for an opportunity: the OPPLINK row with the opportunity's stored number (SALESOPP),
// subject = the base name, ATTACHDATE = today, not for e-mails.
void AddOppDocument(const std::string& oppId, const std::filesystem::path& file, const std::string& fileName = {});

// The list of the documents of the session's current task (NoteID), ordered by subject: a list
// view "Task Documents " with the count, one entry per document that clicks `grid` with its DOCID
// (the grid remembers the keys), headed by the first 30 characters of the subject.
web::Html GetTaskDocumentsHTML(web::ClickGrid& grid);

// 1 "DropBox", 2 "Google Drive", 3 "OneDrive", 4 "SharePoint (limited)", else "Local file system".
std::string GetCloudSourceName(int source);

// The name a stored copy is shown and downloaded under: its file name without the unique prefix.
std::string DocumentDisplayName(const std::string& storedPath);

// Hands a stored document to the browser: a local file only when it lies inside the upload folder
// (a copy goes to the session's cache folder and is offered once under its display name); a cloud
// link is opened in a new window (http and https only). Throws DocumentError otherwise.
void OfferStoredDocument(web::FileDownload& download, const std::string& file, bool local);

// The documents of the task `noteId` marked for e-mail (INCLUDEEML), as attachments under their
// display names, ordered by subject. Only stored files that lie inside the upload folder and exist
// are taken; links to cloud documents and files elsewhere or gone are skipped (and logged).
std::vector<mail::Attachment> GetTaskEmailAttachments(const std::string& noteId);

// Offers the document `docId` of the task `noteId`; a document of another task is refused.
void OfferTaskDocument(web::FileDownload& download, const std::string& noteId, const std::string& docId);

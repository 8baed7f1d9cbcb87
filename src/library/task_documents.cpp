/*
 * Copies files into the company upload folder and records them as task or opportunity documents,
 * lists a task's documents, and hands stored documents to the browser or to e-mail. A store runs
 * in a fixed order: StoredCopy makes the copy, writeRow appends and commits the row, and only then
 * is the copy kept, so a failing row leaves no file behind. Stored paths are read back from the
 * rows, and every local path is checked with inside against the upload folder before it is read,
 * downloaded or attached.
 */
#include "library/task_documents.h"

#include "library/crm_lookups.h"
#include "settings/paths.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/text/utf8.h"
#include "platform/web/pages/upload.h"
#include "session/session_state.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <cctype>
#include <fstream>

namespace {

namespace sql {
// Empty results to append to.
constexpr const char* taskDocumentRow = "SELECT * FROM TASKDOCUMENT WHERE DOCID = :DOCID";
constexpr const char* oppLinkRow = "SELECT * FROM OPPLINK WHERE ID = :ID";
constexpr const char* taskDocuments =
    "SELECT DOCID, Subject, DocumentName from TaskDocument Where NoteID = :NOTEID Order by Subject";
// Used to check that a document belongs to the task before it is offered.
constexpr const char* documentTask = "SELECT NOTEID FROM TASKDOCUMENT WHERE DOCID = :DOCID";
constexpr const char* emailDocuments =
    "SELECT DOCID, DOCUMENTNAME, CLOUDSOURCE FROM TASKDOCUMENT WHERE NOTEID = :NOTEID AND INCLUDEEML = TRUE "
    "ORDER BY SUBJECT, DOCID";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("documents"); }

constexpr const char* kCreateFolderFailed =
    "Failed to create required upload directory. Please contact your administrator to correct";
constexpr const char* kUploadFailed = "Failed to upload selected file name ";
constexpr const char* kNotRecorded = "The document could not be recorded. Please try again.";

// A stored copy of `file` in the upload folder; removed again when the owner does not keep it.
class StoredCopy {
public:
    // Each failure throws DocumentError: folder not made, source not readable, or store failed.
    // The stored name ends in fileName, or the source file's own name when fileName is empty.
    StoredCopy(const std::filesystem::path& file, const std::string& fileName) {
        const std::filesystem::path folder = GetUploadFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder)) {
            log().error("Upload folder %s not created: %s", folder.string(), ec.message());
            throw DocumentError(kCreateFolderFailed);
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) throw DocumentError(std::string(kUploadFailed) + "\r\r" + "The file to store is not there.");
        try {
            stored_ = web::storeUpload(in, folder, fileName.empty() ? file.filename().string() : fileName);
        } catch (const std::exception& e) {
            throw DocumentError(std::string(kUploadFailed) + "\r\r" + e.what());
        }
    }
    // Removes the copy unless keep was called; removal errors are swallowed, so a store that is
    // already unwinding does not fail a second time.
    ~StoredCopy() {
        if (kept_) return;
        std::error_code ec;
        std::filesystem::remove(stored_.path, ec);
    }
    // Not copyable, so exactly one object decides whether the file is removed.
    StoredCopy(const StoredCopy&) = delete;
    StoredCopy& operator=(const StoredCopy&) = delete;

    const web::UploadedFile& file() const { return stored_; }
    void keep() { kept_ = true; }

private:
    web::UploadedFile stored_;
    bool kept_ = false;
};

// Appends one row on TransWriteSep in a transaction of its own, committed at once.
template <class Fill>
void writeRow(const char* statement, const char* table, const char* key, Fill fill) {
    auto& s = CurrentSession();
    OpenCRMConnection();
    try {
        // A transaction still open on TransWriteSep is rolled back first, so the row is committed
        // on its own, with nothing left over from earlier.
        if (s.TransWriteSep.active()) s.TransWriteSep.rollback();
        data::TransactionScope t{s.TransWriteSep};
        data::Query q{s.qorcrm, statement, s.TransWriteSep};
        q.setUpdateTransaction(&s.TransWriteSep);
        q.setUpdateTable(table, key);
        // An empty key selects no row; the result only serves to append to.
        q.param(key, std::string()).open();
        q.append();
        fill(q);
        q.post();
        q.close();
        t.commit();
    } catch (const std::exception& e) {
        // Database details stay in the log; the caller sees only kNotRecorded.
        log().error("%s row not written: %s", std::string(table), std::string(e.what()));
        throw DocumentError(kNotRecorded);
    }
}

data::Timestamp nowToTheSecond() {
    data::Timestamp now = data::Timestamp::now();
    now.time.fraction = 0;
    return now;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The path as the file system sees it, without "." and ".." and with links resolved as far as
// they exist.
std::filesystem::path resolved(const std::filesystem::path& p) {
    std::error_code ec;
    auto r = std::filesystem::weakly_canonical(p, ec);
    // When the path cannot be resolved, its plain lexical form is compared instead.
    return ec ? p.lexically_normal() : r;
}

// Compares whole components after resolving both paths. With folder /co/webUpload/,
// /co/webUpload/a.pdf is inside, but /co/webUploadX/a.pdf and /co/webUpload/../a.pdf are not. The
// folder itself is not inside either, because the file needs a component past the folder's.
bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto f = resolved(file);
    const auto d = resolved(folder);
    auto fi = f.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
        if (di->empty()) continue;  // the trailing separator of the folder
        if (fi == f.end() || *fi != *di) return false;
    }
    return fi != f.end();
}

}  // namespace

std::filesystem::path GetUploadFolder() {
    // An empty company path throws rather than falling back to a relative folder.
    const std::string company = NormalisePathSeparators(GetPastelCompanyPath());
    if (company.empty())
        throw DocumentError("No company folder is set for uploads. Please contact your administrator to correct");
    return std::filesystem::path(CheckPathDelimiter(company, 0)) / "webUpload/";
}

std::string StoreTaskDocument(const std::string& noteId, const std::filesystem::path& file,
                              const std::string& fileName, const TaskDocumentEntry& entry) {
    // The copy exists before the row; if writeRow throws, the copy's destructor deletes the file.
    StoredCopy copy(file, fileName);
    const std::string docId = NewGuidKey();
    writeRow(sql::taskDocumentRow, "TASKDOCUMENT", "DOCID", [&](data::Query& q) {
        q["DOCID"] = docId;
        q["NOTEID"] = noteId;
        q["SUBJECT"] = entry.subject;
        q["ENTRYDATE"] = entry.entryDate;
        q["INCLUDEEML"] = entry.includeEmail;
        q["DOCUMENTNAME"] = copy.file().path.string();
        q["CLOUDSOURCE"] = 0;
    });
    // Reached only after the commit, so the file is kept exactly when its row exists.
    copy.keep();
    return docId;
}

void AddTaskDocument(const std::string& noteId, const std::filesystem::path& file, const std::string& fileName) {
    TaskDocumentEntry entry;
    // The subject is the base name of the browser's name, or of the file's own name.
    entry.subject = web::baseName(fileName.empty() ? file.filename().string() : fileName);
    entry.entryDate = nowToTheSecond();
    StoreTaskDocument(noteId, file, fileName, entry);
}

std::string StoreOppDocument(const std::string& oppId, const std::string& reference, const std::filesystem::path& file,
                             const std::string& fileName, const OppDocumentEntry& entry) {
    StoredCopy copy(file, fileName);
    const std::string id = NewGuidKey();
    writeRow(sql::oppLinkRow, "OPPLINK", "ID", [&](data::Query& q) {
        q["ID"] = id;
        q["OPPID"] = oppId;
        q["SALESOPP"] = reference;
        q["SUBJECT"] = entry.subject;
        q["FILENAME"] = copy.file().path.string();
        q["ATTACHDATE"] = data::Date::today();
        q["INCLUDEEML"] = entry.includeEmail;
        q["CLOUDSOURCE"] = 0;
    });
    copy.keep();
    return id;
}

void AddOppDocument(const std::string& oppId, const std::filesystem::path& file, const std::string& fileName) {
    OppDocumentEntry entry;
    entry.subject = web::baseName(fileName.empty() ? file.filename().string() : fileName);
    // The opportunity number is looked up before any file is copied.
    StoreOppDocument(oppId, LookupOppReference(oppId), file, fileName, entry);
}

web::Html GetTaskDocumentsHTML(web::ClickGrid& grid) {
    auto& s = CurrentSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::taskDocuments};
    // Lists the session's current task, not a task passed in.
    q.param("NOTEID", s.NoteID).open();
    web::ListView list{grid, "Filter Documents...", "Task Documents "};
    for (; !q.eof(); q.next()) {
        list.entry(q["DOCID"].asString())
            .heading(Poco::trim(text::utf8::left(q["SUBJECT"].asString(), 30)) + "...")
            .line("", DocumentDisplayName(q["DOCUMENTNAME"].asString()));
    }
    return list.html();
}

std::string GetCloudSourceName(int source) {
    switch (source) {
    case 1: return "DropBox";
    case 2: return "Google Drive";
    case 3: return "OneDrive";
    case 4: return "SharePoint (limited)";
    default: return "Local file system";
    }
}

std::string DocumentDisplayName(const std::string& storedPath) {
    const std::string path = NormalisePathSeparators(storedPath);
    const auto cut = path.find_last_of('/');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // Example: "0123456789abcdef-report.pdf" gives "report.pdf". A name whose first 16 characters
    // are not all hex digits, or with nothing after the dash, is shown whole.
    constexpr size_t kPrefix = 16;
    if (name.size() > kPrefix + 1 && name[kPrefix] == '-') {
        bool hex = true;
        for (size_t i = 0; i < kPrefix && hex; ++i) hex = isHex(name[i]);
        if (hex) name.erase(0, kPrefix + 1);
    }
    return name;
}

void OfferStoredDocument(web::FileDownload& download, const std::string& file, bool local) {
    if (!local) {
        try {
            // Any failure to open the link becomes one DocumentError text.
            download.openLink(file);
        } catch (const std::exception&) {
            throw DocumentError("This document's link cannot be opened.");
        }
        return;
    }
    const std::filesystem::path path = NormalisePathSeparators(file);
    // The path must be non-empty, lie inside the upload folder once resolved, and be a regular
    // file before anything is read from it.
    if (file.empty() || !inside(path, GetUploadFolder()) || !std::filesystem::is_regular_file(path)) {
        log().warning("Document file %s refused or missing", file);
        throw DocumentError("This document's file is not available.");
    }
    const std::string name = DocumentDisplayName(file);
    std::ifstream in(path, std::ios::binary);
    web::UploadedFile copy;
    try {
        if (!in) throw std::runtime_error("not readable");
        // The file is copied into the user's cache folder, and that copy is the one downloaded,
        // under the display name.
        copy = web::storeUpload(in, CurrentSession().getUserCacheDir(), name);
    } catch (const std::exception& e) {
        log().error("Document file %s not copied for download: %s", file, std::string(e.what()));
        throw DocumentError("This document's file is not available.");
    }
    download.download(copy.path, name);
}

std::vector<mail::Attachment> GetTaskEmailAttachments(const std::string& noteId) {
    auto& s = CurrentSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::emailDocuments};
    q.param("NOTEID", noteId).open();
    std::vector<mail::Attachment> files;
    std::filesystem::path folder;
    for (; !q.eof(); q.next()) {
        const std::string stored = Poco::trim(q["DOCUMENTNAME"].asString());
        // Rows with a positive cloud source are links; CLOUDSOURCE 0 marks the local copies stored
        // here.
        if (q["CLOUDSOURCE"].asInteger() > 0 || stored.empty()) continue;  // a link, not a file
        // The upload folder is looked up only once a local row appears, so a task with no local
        // documents needs no company folder and cannot fail on it.
        if (folder.empty()) folder = GetUploadFolder();
        const std::filesystem::path path = NormalisePathSeparators(stored);
        std::error_code ec;
        if (!inside(path, folder) || !std::filesystem::is_regular_file(path, ec)) {
            log().warning("Document %s of task %s not attached: its file is missing or outside the upload folder",
                          q["DOCID"].asString(), noteId);
            continue;
        }
        // The attachment takes the resolved path and the display name.
        files.push_back({resolved(path).string(), DocumentDisplayName(stored), {}});
    }
    return files;
}

void OfferTaskDocument(web::FileDownload& download, const std::string& noteId, const std::string& docId) {
    auto& s = CurrentSession();
    OpenCRMConnection();
    data::Query q{s.qorcrm, sql::documentTask};
    q.param("DOCID", docId).open();
    // A missing document gets the same refusal as another task's document.
    if (q.eof() || q["NOTEID"].asString() != noteId) throw DocumentError("This document does not belong to the task.");
    q.close();
    // local starts true and is handed to GetTaskDocumentFile before OfferStoredDocument reads it.
    bool local = true;
    const std::string file = GetTaskDocumentFile(docId, local);
    OfferStoredDocument(download, file, local);
}

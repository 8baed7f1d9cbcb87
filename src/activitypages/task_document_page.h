#pragma once
// The documents of the session's current task: the list (a touch downloads the document) and an
// upload that stores a new document with its subject, entry date and e-mail flag.
#include "corepages/classic_page.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/date_time.h"
#include "platform/web/controls/files.h"

class Tcrmtaskdocument : public ClassicPage {
public:
    explicit Tcrmtaskdocument(web::PageContext& ctx);

    // Stores an uploaded file as a document of the current task (the upload's handler).
    void FileDocumentAsyncUploadCompleted(const web::UploadedFile& file);

private:
    web::Edit edtsubject{this, "edtsubject"};
    web::DatePicker edtentrydate{this, "edtentrydate"};
    web::CheckBox edtIncludeEmail{this, "edtIncludeEmail", " "};
    web::FileUpload FileDocument{this, "FileDocument", 64ull * 1024 * 1024,
                                 [this](const web::UploadedFile& f) { FileDocumentAsyncUploadCompleted(f); }};
    web::Label lblmessage{this, "lblmessage"};
    web::Timer msgresult{this, "msgresult", 10000, [this] { msgresultAsyncTimer(); }, true};
    web::ClickGrid DocumentList{this, "DocumentList", [this](const std::string& id) { DocumentListColumns0Click(id); }};
    web::FileDownload dlDocument{this, "dlDocument"};
    web::Button btnreturn{this, "btnreturn", "Return", [this] { btnreturnClick(); }};
    StandardButtons buttons{this};

    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
    void ShowMessage(const std::string& text);
    void msgresultAsyncTimer();
    void DocumentListColumns0Click(const std::string& id);
    void btnreturnClick();
};

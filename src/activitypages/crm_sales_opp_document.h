#pragma once
// The documents of the current opportunity: a list of its attached documents to download, and an
// upload that stores a file in the accounting company's upload folder with a row that points at it.
#include "corepages/classic_page.h"
#include "platform/web/controls/click_grid.h"
#include "platform/web/controls/controls.h"
#include "platform/web/controls/files.h"
#include "platform/web/pages/upload.h"

#include <filesystem>
#include <string>

class Tcrmsalesoppdocument : public ClassicPage {
public:
    explicit Tcrmsalesoppdocument(web::PageContext& ctx);

    web::Html RenderOppDocuments();
    // Stores an uploaded file and its row for the current opportunity; false (with the reason
    // shown) when either fails.
    bool FileDocumentUploaded(const web::UploadedFile& file);
    // Sends the document of a listed row: a stored file from the upload folder (under the name it
    // was uploaded with), or an http(s) link.
    void DocumentListColumns0Click(const std::string& id);
    const std::string& message() const { return lblmessage.text(); }

private:
    web::Edit edtsubject{this, "edtsubject"};
    web::CheckBox edtIncludeEmail{this, "edtIncludeEmail", " "};
    web::FileUpload FileDocument;
    web::Label lblmessage{this, "lblmessage"};
    web::Timer msgresult{this, "msgresult", 10000, [this] { msgresultAsyncTimer(); }, true};
    web::ClickGrid DocumentList{this, "DocumentList", [this](const std::string& id) { DocumentListColumns0Click(id); }};
    web::FileDownload download{this, "download"};
    web::Button btnreturn{this, "btnreturn", "Return", [this] { btnreturnClick(); }};
    StandardButtons buttons{this};

    void showResult(const std::string& text);
    void msgresultAsyncTimer();
    void btnreturnClick();
    web::Html tolvtemplatesUnknownTag(const std::string& upperName) override;
};

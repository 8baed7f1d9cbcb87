/*
 * Lists the current opportunity's attached documents for download and stores new uploads for it.
 * When the template meets the OPPDOCUMENTS tag, tolvtemplatesUnknownTag calls RenderOppDocuments.
 * Each row's click carries its ID through DocumentList to DocumentListColumns0Click, which offers
 * the stored file or link. A finished upload reaches FileDocumentUploaded through the FileDocument
 * callback, which stores it under the session's SalesID and the header's REFERENCE and then
 * reloads the page. showResult shows a message and starts msgresult, whose tick hides the message
 * and stops the timer.
 */
#include "activitypages/crm_sales_opp_document.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "corepages/document_uploader.h"
#include "library/crm_lookups.h"
#include "library/task_documents.h"
#include "platform/data/query.h"
#include "platform/web/pages/actions.h"
#include "platform/web/markup/escape.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <filesystem>
#include <system_error>

namespace {
namespace sql {
// Rows are keyed on the opportunity's ID and sorted by Subject, so the list comes out alphabetical
// by subject.
constexpr const char* documents = "SELECT ID, Subject, FileName from OPPLINK Where OPPID = :OPPID Order by Subject ";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("Tcrmsalesoppdocument"); }

bool isWebLink(const std::string& text) {
    const std::string lower = Poco::toLower(text);
    return lower.starts_with("https://") || lower.starts_with("http://");
}

}  // namespace

// The upload limit is 64 * 1024 * 1024 = 67,108,864 bytes, and each finished upload is handed to
// FileDocumentUploaded.
Tcrmsalesoppdocument::Tcrmsalesoppdocument(web::PageContext& ctx)
    : ClassicPage(ctx, "crmsalesoppdocument.html"),
      FileDocument(this, "FileDocument", 64 * 1024 * 1024, [this](const web::UploadedFile& f) { FileDocumentUploaded(f); }) {
    setTitle("Sales Opportunity Documents");
    UseDocumentDropArea(FileDocument);
    options().renderInvisible = true;
    // Limits the subject to 50 characters.
    edtsubject.setMaxLength(50);
    lblmessage.setVisible(false);
}

web::Html Tcrmsalesoppdocument::tolvtemplatesUnknownTag(const std::string& upperName) {
    if (upperName == "OPPDOCUMENTS") return RenderOppDocuments();
    return {};
}

web::Html Tcrmsalesoppdocument::RenderOppDocuments() {
    auto& s = UserSession();
    data::Query q{s.qorcrm, sql::documents};
    q.param("OPPID", s.SalesID).open();
    std::string body;
    int count = 0;
    for (; !q.eof(); q.next()) {
        ++count;
        body += "<li>\r\n<a href=\"\" onclick=\"";
        DocumentList.appendClickAttr(body, q["ID"].asString());
        body += "\" data-transition=\"slidefade\">\r\n";
        // The subject is cut to its first 30 characters, trimmed and escaped; "..." is appended
        // even when the subject is shorter.
        body += "<h2>" + web::escapeHtml(Poco::trim(LeftChars(q["Subject"].asString(), 30))) + "...</h2>\r\n";
        body += web::escapeHtml(DocumentDisplayName(q["FileName"].asString())) + "<br/>\r\n";
        body += "</a>\r\n</li>\r\n";
    }
    // The divider's counter shows the row count; with no rows it reads 0 over an empty list.
    return web::raw(
        "<ul data-role=\"listview\" data-inset=\"true\" data-filter=\"true\" data-filter-placeholder=\"Filter Documents...\">\r\n"
        "<li data-role=\"list-divider\">Sales Opp. Documents <span class=\"ui-li-count\">" +
        std::to_string(count) + "</span></li>\r\n" + body + "</ul>\r\n");
}

void Tcrmsalesoppdocument::DocumentListColumns0Click(const std::string& id) {
    // A blank key does nothing.
    if (Poco::trim(id).empty()) return;
    bool local = true;
    const std::string stored = Poco::trim(GetOppLinkFile(id, local));
    try {
        // A stored value is sent as a local file only when local is true after the lookup and the
        // value is not an http(s) link.
        OfferStoredDocument(download, stored, local && !isWebLink(stored));
    } catch (const DocumentError& e) {
        // The log keeps the document ID and the reason, while the user sees only a general
        // message.
        log().warning("Document %s not offered: %s", id, std::string(e.what()));
        showResult("This document cannot be downloaded.");
    }
}

bool Tcrmsalesoppdocument::FileDocumentUploaded(const web::UploadedFile& upload) {
    auto& s = UserSession();
    // An upload with a blank client file name is refused without any message.
    if (Poco::trim(upload.clientName).empty()) return false;
    if (!s.tblOppHeader.active() || s.SalesID.empty()) {
        showResult("No sales opportunity is open.");
        return false;
    }
    OppDocumentEntry entry;
    entry.subject = Poco::trim(edtsubject.text());
    entry.includeEmail = edtIncludeEmail.checked();
    try {
        StoreOppDocument(s.SalesID, s.tblOppHeader["REFERENCE"].asString(), upload.path, upload.clientName, entry);
    } catch (const DocumentError& e) {
        showResult(e.what());
        return false;
    }
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing once the document is already
    // stored.
    std::filesystem::remove(upload.path, ec);  // the upload's cache copy; the stored one stays
    edtsubject.setText({});
    edtIncludeEmail.setChecked(false);
    showResult("Document has been uploaded and saved");
    // A reload lets the list show the new document.
    pendingActions().reload();  // the list shows the new document
    return true;
}

void Tcrmsalesoppdocument::showResult(const std::string& text) {
    lblmessage.setText(text);
    lblmessage.setVisible(true);
    // msgresult is declared with 10000, so the message hides again after that interval unless
    // another result restarts it.
    msgresult.start();
}

void Tcrmsalesoppdocument::msgresultAsyncTimer() {
    lblmessage.setVisible(false);
    msgresult.stop();
}

void Tcrmsalesoppdocument::btnreturnClick() {
    auto& header = UserSession().tblOppHeader;
    // The header is reopened before the move because the entry page reads its fields.
    if (!header.active()) header.open();
    MoveToPage<Tcrmsalesoppent>();
}

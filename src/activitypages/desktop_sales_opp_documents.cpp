// The desktop opportunity page's attachments (the opportunity's OPPLINK rows: upload, list,
// download) and the print of its last invoice into the PDF viewer.
#include "activitypages/desktop_sales_opp_page.h"

#include "corepages/document_uploader.h"
#include "library/account_access.h"
#include "library/crm_lookups.h"
#include "library/display_formats.h"
#include "library/document_print.h"
#include "library/pastel_query.h"
#include "library/task_documents.h"
#include "platform/data/query.h"
#include "session/session_state.h"
#include "records/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <filesystem>
#include <system_error>

namespace {

namespace sql {
// The attachments come back in the order they were attached.
constexpr const char* attachments =
    "SELECT ID, SUBJECT, FILENAME, ATTACHDATE, INCLUDEEML, FILESOURCE, FILEID, CLOUDSOURCE FROM OPPLINK "
    "WHERE OPPID = :OPPID ORDER BY ATTACHDATE";
// An invoice of the opportunity's account (posted or not).
constexpr const char* accountInvoice =
    "SELECT COUNT(*) AS N FROM HISTORYHEADER WHERE DocumentNumber = :DocumentNumber AND CustomerCode = :CustomerCode "
    "AND DocumentType IN (3, 103)";
}  // namespace sql

// The same logger name is used by the costs code of this page.
Poco::Logger& log() { return Poco::Logger::get("TqorSalesOpp"); }

bool isWebLink(const std::string& text) {
    const std::string lower = Poco::toLower(Poco::trim(text));
    return lower.starts_with("https://") || lower.starts_with("http://");
}

}  // namespace

void TqorSalesOpp::SetUpAttachments() {
    docUpload.setLockIndicator(&IWCGJQLockIndicator1);
    docUpload.onUploaded([this](const web::UploadedFile& f) { docUploadComplete(f); });
    UseDocumentDropArea(docUpload);
    gridDocuments.setHeight(300);
    gridDocuments.setAlternatingRows(true);
    gridDocuments.setStateCookie("SalesOpp_Documents");
    oppDownload.setDialogTitle("Sales Opportunity Documents");
}

// Rows are only added here; the refresh and upload paths call ClearOppDocumentGrid first.
void TqorSalesOpp::LoadOppDocuments() {
    OpenCRMConnection();
    data::Query q{us.qorcrm, sql::attachments};
    q.param("OPPID", us.SalesID).open();
    for (; !q.eof(); q.next()) {
        // A CLOUDSOURCE above 0 keeps FILENAME as stored; any other value goes through
        // DocumentDisplayName.
        const int source = q["CLOUDSOURCE"].asInteger();
        const std::string stored = q["FILENAME"].asString();
        // A stored file shows the name it was uploaded under, not the server's folders.
        gridDocuments.addRow(q["ID"].asString())
            .cell("ID", q["ID"].asString())
            .cell("INCLUDEEML", q["INCLUDEEML"].asBoolean() ? "1" : "0")
            .cell("ATTACHDATE", FormatShortDate(q["ATTACHDATE"].value()))
            .cell("SUBJECT", q["SUBJECT"].asString())
            .cell("FILENAME", source > 0 ? stored : DocumentDisplayName(stored))
            .cell("SOURCE", GetCloudSourceName(source))
            .cell("FILESOURCE", q["FILESOURCE"].asString())
            .cell("FILEID", q["FILEID"].asString());
    }
}

void TqorSalesOpp::ClearOppDocumentGrid() { gridDocuments.clearRows(); }

void TqorSalesOpp::btnDocRefreshClick() {
    ClearOppDocumentGrid();
    LoadOppDocuments();
    gridDocuments.reload();
}

void TqorSalesOpp::btngetDocumentClick() {
    // Only keys of this opportunity's rows, as the grid sent them, come back as the selection.
    const std::string key = Poco::trim(gridDocuments.selectedKey());
    if (key.empty()) {
        notify("Please, select a row!", web::MessageKind::Warning);
        return;
    }
    // local is passed to GetOppLinkFile along with the key.
    bool local = true;
    const std::string stored = Poco::trim(GetOppLinkFile(key, local));
    // An empty stored name offers nothing and shows no message.
    if (stored.empty()) return;
    try {
        // A web link is never offered as a local file, even when the row says local.
        OfferStoredDocument(oppDownload, stored, local && !isWebLink(stored));
    } catch (const DocumentError& e) {
        log().warning("Document %s not offered: %s", key, std::string(e.what()));
        notify("This document cannot be downloaded.", web::MessageKind::Error);
    }
}

void TqorSalesOpp::docUploadComplete(const web::UploadedFile& file) {
    // An upload without a client file name is ignored.
    if (Poco::trim(file.clientName).empty()) return;
    try {
        // The opportunity's number goes with the link; a new opportunity is stored by Save.
        OppDocumentEntry entry;
        // The subject is the bare file name of the client's name; for example, reports/q1.pdf
        // gives q1.pdf.
        entry.subject = std::filesystem::path(file.clientName).filename().string();
        StoreOppDocument(us.SalesID, us.tblOppHeader["REFERENCE"].asString(), file.path, file.clientName, entry);
    } catch (const DocumentError& e) {
        notify(e.what(), web::MessageKind::Error);
        return;
    }
    // The error_code overload means a failed delete of the cached copy throws nothing and is
    // ignored.
    std::error_code ec;
    std::filesystem::remove(file.path, ec);  // the upload's cache copy; the stored one stays
    ClearOppDocumentGrid();
    LoadOppDocuments();
    gridDocuments.reload();
}

// Returns the header's account only for a customer-type opportunity with a non-blank account that
// CustomerAccess shows. In every other case, including a failed access read, it warns and returns
// empty.
std::string TqorSalesOpp::InvoiceAccount() {
    auto& h = us.tblOppHeader;
    std::string account;
    if (h.active() && !h.isEmpty() && h["OPTYPE"].asInteger() == kAccountCustomer) account = h["ACCOUNT"].asString();
    if (!Poco::trim(account).empty()) {
        try {
            if (CustomerAccess::ForSession().Shows(account)) return account;
        } catch (const std::exception& e) {
            log().error("Access to customer %s not read, its documents are not shown: %s", account, std::string(e.what()));
        }
    }
    notify("Only an opportunity of a customer has invoices.", web::MessageKind::Warning);
    return {};
}

void TqorSalesOpp::btnDocumentClick() {
    const std::string number = Poco::trim(edtInvoiceNo.text());
    if (number.empty()) return;
    // Only an invoice of the opportunity's own customer is printed.
    const std::string account = InvoiceAccount();
    if (account.empty()) return;
    PastelQuery q{sql::accountInvoice};
    q.q.param("DocumentNumber", number).param("CustomerCode", account);
    // A count of 0 means no invoice of that number belongs to this customer, so nothing is
    // printed.
    if (q.open()["N"].asInteger() == 0) {
        notify("This invoice is not one of the account's.", web::MessageKind::Warning);
        return;
    }
    const std::string file = PrintDocumentToPDF(number, 103, 3, account);
    // An empty file name means no PDF was produced, so the viewer is not opened.
    if (Poco::trim(file).empty()) return;
    auto& frame = pdfFrame();
    frame.pdfview.show(file, DocumentDownloadName(number));
    frame.dlgpdf.open();
}

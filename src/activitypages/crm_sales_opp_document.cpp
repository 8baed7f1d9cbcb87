#include "activitypages/crm_sales_opp_document.h"

#include "accountpages/account_list_page.h"
#include "activitypages/crm_sales_opp_ent.h"
#include "library/crm_lookups.h"
#include "library/paths.h"
#include "library/record_keys.h"
#include "platform/data/query.h"
#include "platform/data/transaction.h"
#include "platform/web/escape.h"
#include "platform/web/session.h"
#include "session/connection_helpers.h"
#include "session/user_session.h"

#include <Poco/Logger.h>
#include <Poco/String.h>

#include <system_error>

namespace {
namespace sql {
constexpr const char* documents = "SELECT ID, Subject, FileName from OPPLINK Where OPPID = :OPPID Order by Subject ";
constexpr const char* appendLink = "SELECT * FROM OPPLINK WHERE OPPID = 'jjjj' ";
}  // namespace sql

Poco::Logger& log() { return Poco::Logger::get("Tcrmsalesoppdocument"); }

// The file name of a stored path without its folder (either separator).
std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isWebLink(const std::string& text) {
    const std::string lower = Poco::toLower(text);
    return lower.starts_with("https://") || lower.starts_with("http://");
}

// Whether path names a regular file inside folder (after resolving links and "..").
bool insideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec;
    const auto file = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const auto root = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f)
        if (f == file.end() || *f != *r) return false;
    return std::filesystem::is_regular_file(file, ec);
}

}  // namespace

Tcrmsalesoppdocument::Tcrmsalesoppdocument(web::PageContext& ctx)
    : ClassicPage(ctx, "crmsalesoppdocument.html"),
      FileDocument(this, "FileDocument", 64 * 1024 * 1024, [this](const web::UploadedFile& f) { FileDocumentUploaded(f); }) {
    setTitle("Sales Opportunity Documents");
    options().renderInvisible = true;
    edtsubject.setMaxLength(50);
    lblmessage.setVisible(false);
}

std::filesystem::path Tcrmsalesoppdocument::UploadFolder() {
    const std::string company = GetPastelCompanyPath();
    if (company.empty()) return {};   // no company folder: no upload folder either
    return std::filesystem::path(NormalisePathSeparators(company)) / "webUpload";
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
        body += "<h2>" + web::escapeHtml(Poco::trim(LeftChars(q["Subject"].asString(), 30))) + "...</h2>\r\n";
        body += web::escapeHtml(fileNameOf(q["FileName"].asString())) + "<br/>\r\n";
        body += "</a>\r\n</li>\r\n";
    }
    return web::raw(
        "<ul data-role=\"listview\" data-inset=\"true\" data-filter=\"true\" data-filter-placeholder=\"Filter Documents...\">\r\n"
        "<li data-role=\"list-divider\">Sales Opp. Documents <span class=\"ui-li-count\">" +
        std::to_string(count) + "</span></li>\r\n" + body + "</ul>\r\n");
}

void Tcrmsalesoppdocument::DocumentListColumns0Click(const std::string& id) {
    if (Poco::trim(id).empty()) return;
    bool local = true;
    const std::string stored = Poco::trim(GetOppLinkFile(id, local));
    if (isWebLink(stored)) {
        download.openLink(stored);
        return;
    }
    const std::filesystem::path file = NormalisePathSeparators(stored);
    const std::filesystem::path folder = UploadFolder();
    if (stored.empty() || folder.empty() || !insideFolder(file, folder)) {
        log().warning("Document %s refused: its file is not in the upload folder", id);
        showResult("This document cannot be downloaded.");
        return;
    }
    // The download serves files of the session's cache only: a copy goes there.
    const std::filesystem::path copy = session().cacheDir() / (NewGuidKey() + "-" + file.filename().string());
    std::filesystem::copy_file(file, copy);
    download.download(copy, file.filename().string());
}

bool Tcrmsalesoppdocument::FileDocumentUploaded(const web::UploadedFile& upload) {
    auto& s = UserSession();
    if (Poco::trim(upload.clientName).empty()) return false;
    if (!s.tblOppHeader.active() || s.SalesID.empty()) {
        showResult("No sales opportunity is open.");
        return false;
    }
    const std::filesystem::path folder = UploadFolder();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (folder.empty() || ec || !std::filesystem::is_directory(folder)) {
        showResult("Failed to create required upload directory. Please contact your administrator to correct");
        return false;
    }
    web::UploadedFile kept;
    try {
        kept = web::keepUpload(upload, folder);   // under a name of its own: never over another file
    } catch (const std::exception& e) {
        showResult(std::string("Failed to upload selected file name \r\r") + e.what());
        return false;
    }

    data::Query link{s.qorcrm, sql::appendLink, s.TransWriteSep};
    link.setUpdateTransaction(&s.TransWriteSep);
    link.setAutoCommit(false);
    link.setUpdateTable("OPPLINK", "ID");
    try {
        if (s.TransWriteSep.active()) s.TransWriteSep.rollback();
        s.TransWriteSep.start();
        link.open();
        link.append();
        link["ID"] = NewGuidKey();
        link["OPPID"] = s.SalesID;
        link["SALESOPP"] = s.tblOppHeader["REFERENCE"].value();
        link["SUBJECT"] = Poco::trim(edtsubject.text());
        link["ATTACHDATE"] = data::Value(data::Date::today());
        link["INCLUDEEML"] = edtIncludeEmail.checked();
        link["FILENAME"] = kept.path.string();
        link.post();
        s.TransWriteSep.commit();
    } catch (const std::exception& e) {
        if (s.TransWriteSep.active()) s.TransWriteSep.rollback();
        log().warning("Document of opportunity %s not recorded: %s", s.SalesID, std::string(e.what()));
        showResult(e.what());
        return false;
    }
    edtsubject.setText({});
    edtIncludeEmail.setChecked(false);
    showResult("Document has been uploaded and saved");
    return true;
}

void Tcrmsalesoppdocument::showResult(const std::string& text) {
    lblmessage.setText(text);
    lblmessage.setVisible(true);
    msgresult.start();
}

void Tcrmsalesoppdocument::msgresultAsyncTimer() {
    lblmessage.setVisible(false);
    msgresult.stop();
}

void Tcrmsalesoppdocument::btnreturnClick() {
    auto& header = UserSession().tblOppHeader;
    if (!header.active()) header.open();
    MoveToPage<Tcrmsalesoppent>();
}

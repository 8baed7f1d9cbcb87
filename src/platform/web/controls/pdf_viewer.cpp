/*
 * show asks the session to offer a file as an inline PDF for this page's token and keeps the
 * returned address with a save name; renderControl writes both into data attributes.
 */
#include "platform/web/controls/pdf_viewer.h"

#include "platform/web/markup/escape.h"
#include "platform/web/pages/page.h"
#include "platform/web/pages/session.h"

namespace web {

void PdfViewer::show(const std::filesystem::path& file, std::string downloadName) {
    std::string url = page().session().offerView(file, page().token(), "application/pdf");
    // An empty downloadName takes the file's own name, e.g. "/cache/a/report.pdf" gives
    // "report.pdf".
    setUrl(std::move(url), downloadName.empty() ? file.filename().string() : std::move(downloadName));
}

void PdfViewer::setUrl(std::string url, std::string downloadName) {
    url_ = std::move(url);
    downloadName_ = std::move(downloadName);
}

Html PdfViewer::renderControl() {
    // With no name set, the save button uses "document.pdf".
    return raw("<div" + attrs("pdf", "web-pdf") + " data-src=\"" + escapeAttr(url_) + "\" data-name=\"" +
               escapeAttr(downloadName_.empty() ? std::string("document.pdf") : downloadName_) + "\"></div>");
}

}  // namespace web

/*
 * Draws the viewer as an iframe with the URL attribute-escaped, showing about:blank until a URL is
 * set.
 */
#include "corepages/pdf_viewer.h"

#include "platform/web/escape.h"

web::Html TqorPdfViewer::renderControl() {
    return web::raw("<iframe" + attrs("pdfviewer", "qor-pdf-viewer") + " title=\"PDF document\" src=\"" +
                    web::escapeAttr(url_.empty() ? std::string("about:blank") : url_) + "\"></iframe>");
}
